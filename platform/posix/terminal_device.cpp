/*
 * Takes a terminal device for the program, gives it back, and words the reason when it cannot be
 * had. A claim gathers the descriptor, the earlier line settings and any refusal in a
 * TerminalClaim, which the caller keeps and later passes to the release or to the failure text.
 * The port lock is held under a placeholder owner until the device is open and set up, then under
 * the descriptor, so release has to unlock while it still knows that number.
 */
#include "platform/posix/terminal_device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The steps after the open, on the open descriptor; 0 or the errno of the
// step that failed, with the steps before it undone.
int takeOpenDevice(int fd, unsigned char wakeAfterBytes, LineSettings& before) {
    if (!isatty(fd)) {
        return ENOTTY;
    }
    // Any flock failure is reported as EBUSY. Nothing has to be undone here: the caller closes the
    // descriptor, which drops the flock too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return EBUSY;
    }
    if (ioctl(fd, TIOCEXCL) != 0 || !saveLineSettings(fd, before) || !setRawLine(fd, wakeAfterBytes)) {
        // Kept first, because the undoing calls may overwrite errno. restoreLineSettings does
        // nothing when the settings were not saved yet, so one path serves all three failures.
        int error = errno;
        restoreLineSettings(fd, before);
        ioctl(fd, TIOCNXCL);
        return error;
    }
    // The result is not checked: a driver that refuses low latency does not fail the claim.
    askLowLatency(fd, before);
    return 0;
}

// Returns false so that a caller can return its result directly; fd -1 makes a later release do
// nothing.
bool refuseClaim(TerminalClaim& claim, int error) {
    claim.fd = -1;
    claim.error = error;
    return false;
}

// The command name of a process, where the system tells it.
bool processName(long pid, char* name, size_t size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ssize_t got = read(fd, name, size - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    name[got] = '\0';
    // Cuts at the line end: "minicom\n" gives got = 8, the terminator goes to name[8], and this
    // one replaces the line end at name[7].
    name[std::strcspn(name, "\n")] = '\0';
    return name[0] != '\0';
}

bool isMemberOf(gid_t group) {
    // Asked separately, since POSIX leaves open whether getgroups lists the effective group. If
    // getgroups fails, its -1 skips the loop and the answer is no.
    if (getegid() == group) {
        return true;
    }
    gid_t groups[NGROUPS_MAX];
    int count = getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] == group) {
            return true;
        }
    }
    return false;
}

// The hints in both programs' words.
struct HintWords {
    const char* german;
    const char* english;
};
const HintWords notInGroup = {"nicht in der Gruppe %s: sudo usermod -aG %s $USER, dann neu anmelden",
                              "not in the group %s: sudo usermod -aG %s $USER, then log in again"};
const HintWords noRights = {"keine Lese- und Schreibrechte, siehe ls -l %s",
                            "no right to read and write, see ls -l %s"};
const HintWords lockNamesNone = {"belegt laut Sperrdatei %s", "in use by its lock file %s"};
const HintWords lockNamesProgram = {"belegt von %s, Prozess %ld, Sperrdatei %s",
                                    "in use by %s, process %ld, lock file %s"};
const HintWords lockNamesProcess = {"belegt von Prozess %ld, Sperrdatei %s", "in use by process %ld, lock file %s"};
const HintWords noDevice = {"kein solches Geraet, vorhandene zeigt ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*",
                            "no such device, ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* shows those there are"};
const HintWords heldWithoutLock = {"von einem anderen Programm belegt, welchem zeigt fuser -v %s",
                                   "in use by another program, fuser -v %s shows which"};
const HintWords noSerialDevice = {"kein serielles Geraet", "no serial device"};

// Several of these texts serve as printf formats, so both languages must keep the same conversions
// in the same order.
const char* in(const HintWords& words, bool english) {
    return english ? words.english : words.german;
}

// The group to join only where it is one to join: root's group is no such group.
void permissionHint(char* hint, size_t size, const char* devicePath, bool english) {
    struct stat device;
    if (stat(devicePath, &device) == 0 && device.st_gid != 0 && !isMemberOf(device.st_gid)) {
        // A group id without an entry in the group database falls through to the general hint.
        const group* owner = getgrgid(device.st_gid);
        if (owner != nullptr) {
            std::snprintf(hint, size, in(notInGroup, english), owner->gr_name, owner->gr_name);
            return;
        }
    }
    std::snprintf(hint, size, in(noRights, english), devicePath);
}

void lockHint(char* hint, size_t size, const PortLockRefusal& refusal, bool english) {
    char name[64];
    // lockPort leaves the process id at 0 when the lock file exists but could not be opened.
    if (refusal.holderPid == 0) {
        std::snprintf(hint, size, in(lockNamesNone, english), refusal.lockPath);
    } else if (processName(refusal.holderPid, name, sizeof name)) {
        std::snprintf(hint, size, in(lockNamesProgram, english), name, refusal.holderPid, refusal.lockPath);
    } else {
        std::snprintf(hint, size, in(lockNamesProcess, english), refusal.holderPid, refusal.lockPath);
    }
}

void errorHint(char* hint, size_t size, const char* devicePath, int error, bool english) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        std::snprintf(hint, size, "%s", in(noDevice, english));
        return;
    case EACCES:
    case EPERM:
        permissionHint(hint, size, devicePath, english);
        return;
    // Without a refusing lock file, EBUSY comes from a lost flock or from the open itself.
    case EBUSY:
        std::snprintf(hint, size, in(heldWithoutLock, english), devicePath);
        return;
    case ENOTTY:
        std::snprintf(hint, size, "%s", in(noSerialDevice, english));
        return;
    default:
        // The empty hint tells describePortProblem to print the system's reason alone.
        hint[0] = '\0';
        return;
    }
}

}  // namespace

bool claimTerminalDevice(const char* path, int accessMode, unsigned char wakeAfterBytes, TerminalClaim& claim) {
    // Overwrites whatever the claim held, so an earlier device must be released first or its
    // descriptor is lost.
    claim = TerminalClaim{};
    if (!lockPort(path, lockOwnerOpening, &claim.refusal)) {
        claim.lockRefused = true;
        return refuseClaim(claim, EBUSY);
    }
    // Non-blocking, so that the open does not wait for a carrier; every read
    // and write waits in poll() instead.
    int fd = open(path, accessMode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // takeOpenDevice has undone its own steps when it returns an error, which leaves only the
    // descriptor and the lock file to give up here.
    int error = fd < 0 ? errno : takeOpenDevice(fd, wakeAfterBytes, claim.before);
    if (error != 0) {
        if (fd >= 0) {
            close(fd);
        }
        unlockPort(lockOwnerOpening);
        return refuseClaim(claim, error);
    }
    // From here unlockPort finds the lock by the descriptor. Where lockPort went on without a lock
    // file, this changes nothing.
    handOverPortLock(lockOwnerOpening, fd);
    claim.fd = fd;
    return true;
}

// Keeps the descriptor and the lock file, so releaseTerminalDevice may still follow; the settings
// are not restored twice, because restoring clears their flags.
void restoreTerminalDevice(TerminalClaim& claim) {
    if (claim.fd >= 0) {
        restoreLineSettings(claim.fd, claim.before);
        ioctl(claim.fd, TIOCNXCL);
    }
}

bool releaseTerminalDevice(TerminalClaim& claim) {
    if (claim.fd < 0) {
        return true;
    }
    restoreTerminalDevice(claim);
    unlockPort(claim.fd);
    // Comes last so that the errno of a failed close reaches the caller. The descriptor is
    // forgotten even then, and a second release returns true.
    bool closed = close(claim.fd) == 0;
    claim.fd = -1;
    return closed;
}

void describeClaimFailure(char* text, size_t size, const char* devicePath, const TerminalClaim& claim, bool english) {
    describePortProblem(text, size, devicePath, claim.error, claim.lockRefused ? &claim.refusal : nullptr, english);
}

void describePortProblem(char* text, size_t size, const char* devicePath, int error, const PortLockRefusal* refusal,
                         bool english) {
    // Holds a lock path of up to 255 characters and a process name of up to 63 with the words
    // around them; snprintf cuts a longer device path.
    char hint[2 * portLockPathSize + 128];
    if (refusal != nullptr && refusal->lockPath[0] != '\0') {
        lockHint(hint, sizeof hint, *refusal, english);
        std::snprintf(text, size, "%s: %s", devicePath, hint);
        return;
    }
    errorHint(hint, sizeof hint, devicePath, error, english);
    if (hint[0] == '\0') {
        std::snprintf(text, size, "%s: %s", devicePath, std::strerror(error));
    } else {
        // Gives, for example, "/dev/ttyUSB0: Permission denied (no right to read and write, see ls
        // -l /dev/ttyUSB0)".
        std::snprintf(text, size, "%s: %s (%s)", devicePath, std::strerror(error), hint);
    }
}

}  // namespace platform
