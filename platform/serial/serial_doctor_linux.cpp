// What kt7 doctor sees of a port on Linux: the device node, the lock file
// and the processes that hold it, ModemManager, the FTDI latency timer.
#include "platform/serial/serial_ports.h"
#include "platform/serial/sysfs_file.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/posix/port_lock.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// An id without an account, as in a container, comes back as its number in text.
std::string userName(uid_t uid) {
    passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
    group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// Asks about the running process, not the account: a group granted after login counts only once a
// new login has picked it up. The effective group is tested on its own because getgroups need not
// list it. When getgroups fails it returns -1, the loop does not run and the answer is false.
bool userInGroup(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    gid_t groups[256];
    int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] == gid) {
            return true;
        }
    }
    return false;
}

std::string programOf(const std::string& procRoot, long pid) {
    return firstLineOf(fs::path(procRoot) / std::to_string(pid) / "comm");
}

void addLockHolder(PortLookout& look, const std::string& device, const std::string& procRoot) {
    char lockPath[portLockPathSize];
    if (!portLockPath(device.c_str(), lockPath, sizeof lockPath)) {
        return;
    }
    // Text that is no number gives 0 and is dropped by the test below, which also keeps kill from
    // getting 0 or a negative pid, as those mean process groups.
    long pid = std::atol(firstLineOf(lockPath).c_str());
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means it does but
    // belongs to another user. A lock file left by a dead process adds no holder.
    if (pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM)) {
        look.holders.push_back(PortHolder{pid, programOf(procRoot, pid), std::string("lock file ") + lockPath});
    }
}

// Every process with a descriptor on the device, this one apart.
void addOpenHolders(PortLookout& look, const fs::path& device, const std::string& procRoot) {
    // The device must be the resolved node, since the links under fd name the real path. Entries
    // of /proc that are not processes convert to 0 and are skipped. Each level has its own error
    // code, so a process whose fd directory may not be read is passed over without ending the
    // walk.
    std::error_code error;
    for (fs::directory_iterator process(procRoot, error), end; !error && process != end; process.increment(error)) {
        long pid = std::atol(process->path().filename().c_str());
        if (pid <= 0 || pid == long(getpid())) {
            continue;
        }
        std::error_code unreadable;
        for (fs::directory_iterator fd(process->path() / "fd", unreadable), none; !unreadable && fd != none;
             fd.increment(unreadable)) {
            std::error_code gone;
            if (fs::read_symlink(fd->path(), gone) == device) {
                look.holders.push_back(PortHolder{pid, programOf(procRoot, pid), "has it open"});
                // One matching descriptor is enough; a process is listed once however often it
                // opened the device.
                break;
            }
        }
    }
}

bool modemManagerRuns(const std::string& procRoot) {
    std::error_code error;
    for (fs::directory_iterator process(procRoot, error), end; !error && process != end; process.increment(error)) {
        if (firstLineOf(process->path() / "comm") == "ModemManager") {
            return true;
        }
    }
    return false;
}

// udev names its record by device type and numbers: a character device 188:0 has the file c188:0.
// Without such a file the loop reads nothing and the answer is false.
bool udevSaysIgnore(const struct stat& node, const std::string& udevData) {
    fs::path data =
        fs::path(udevData) / ("c" + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev)));
    std::ifstream file(data);
    std::string line;
    while (std::getline(file, line)) {
        if (line == "E:ID_MM_DEVICE_IGNORE=1") {
            return true;
        }
    }
    return false;
}

}  // namespace

PortLookout lookAtPort(const std::string& device, const std::string& sysRoot, const std::string& procRoot,
                       const std::string& udevData) {
    PortLookout look;
    look.user = userName(geteuid());
    std::error_code error;
    // Follows links such as those in by-id to the real node, which the search of open descriptors
    // and the sysfs path below both need. If it fails, the result carries only the user.
    fs::path node = fs::canonical(device, error);
    struct stat status;
    if (error || stat(node.c_str(), &status) != 0) {
        return look;
    }
    look.exists = true;
    look.owner = userName(status.st_uid);
    look.group = groupName(status.st_gid);
    look.mode = status.st_mode & 07777;
    // The kernel's own answer, which takes in access lists that the mode and group do not show.
    look.canUse = access(node.c_str(), R_OK | W_OK) == 0;
    look.inGroup = userInGroup(status.st_gid);
    addLockHolder(look, device, procRoot);
    addOpenHolders(look, node, procRoot);
    look.modemManagerRunning = modemManagerRuns(procRoot);
    look.modemManagerIgnores = udevSaysIgnore(status, udevData);
    // For ttyUSB0 this is class/tty/ttyUSB0/device/latency_timer; where it does not exist, the
    // latency fields keep their defaults.
    fs::path latency = fs::path(sysRoot) / "class" / "tty" / node.filename() / "device" / "latency_timer";
    if (fs::exists(latency, error)) {
        look.latencyPath = latency.string();
        look.latencyTimer = std::atoi(firstLineOf(latency).c_str());
    }
    return look;
}

bool setLatencyTimer(const std::string& path, int milliseconds) {
    std::ofstream file(path);
    file << milliseconds << "\n";
    // The number may sit in the stream's buffer until now, so a value the driver refuses shows
    // only after the close. A failed open gives false too.
    file.close();
    return bool(file);
}

}  // namespace platform
