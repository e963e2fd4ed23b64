// UUCP lock files of serial devices in a lock folder of the test's own: the
// names, a live holder refused, a stale lock taken over, a folder that takes
// no file, the lock gone at every way out; and the line that says why a
// device could not be opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/port_lock.h"
#include "platform/posix/terminal_device.h"

using namespace platform;

namespace {

// Exercises port locking against real files and processes, and checks the messages for a device
// that cannot be opened. The PortLocks tests build a small tree under /tmp and point the lock code
// at it through an environment variable, then compare the lock file's contents with the process id
// expected there. Where a process must end or change its user, a forked child does it and reports
// through pipes. The PortProblem tests call describePortProblem directly with an error number and,
// where a lock is the reason, a refusal.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream closes on return, so the text is written out before the
// code under test reads it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// lstat looks at the entry itself, so even a symbolic link that leads nowhere counts as existing.
bool exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The process id is right-aligned in ten places and ends in a line feed: 1234 gives six spaces,
// the four digits and the line feed, eleven bytes in all.
std::string lockText(long pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

// A process id that no process has: a child that has ended and been reaped.
long deadPid() {
    pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and buffered output that the child has copied from the
        // test program.
        _exit(0);
    }
    int status = 0;
    // Until it is reaped, an ended child still occupies its process id and would look like a live
    // holder.
    waitpid(child, &status, 0);
    return long(child);
}

// Gives each test a fresh lock folder and a plain file in the place of the device.
class PortLocks : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kt7-lock-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so pattern must be a writable array and is
        // copied to root only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root + "/lock";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/dev").c_str(), 0755), 0);
        device = root + "/dev/ttyUSB0";
        writeFile(device, "");
        lockFile = folder + "/LCK..ttyUSB0";
        // Must be set before a test locks anything, or the lock file would not go to the test's
        // own folder.
        setenv(lockFolderVariable, folder.c_str(), 1);
    }
    void TearDown() override {
        // Comes first, while the folder still exists, because a test that failed half-way may
        // still hold the lock.
        unlockPort(owner);
        unsetenv(lockFolderVariable);
        EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }

    std::string root, folder, device, lockFile;
    const int owner = 7;
};

TEST_F(PortLocks, OneLockFileForEveryNameOfTheDevice) {
    ASSERT_EQ(mkdir((root + "/dev/serial").c_str(), 0755), 0);
    std::string byId = root + "/dev/serial/usb-Adapter_A1-if00";
    // The target is relative to the link's own folder. The lock must be named after ttyUSB0 and
    // not after the link, so that programs using either name meet at the same file.
    ASSERT_EQ(symlink("../ttyUSB0", byId.c_str()), 0);
    const struct {
        std::string device;
        std::string lock;
    } cases[] = {
        {device, lockFile},
        {byId, lockFile},
        {"/dev/null", folder + "/LCK..null"},
    };
    for (const auto& c : cases) {
        char path[portLockPathSize];
        ASSERT_TRUE(portLockPath(c.device.c_str(), path, sizeof path)) << c.device;
        EXPECT_EQ(path, c.lock) << c.device;
    }
    char path[portLockPathSize];
    EXPECT_FALSE(portLockPath((root + "/dev/ttyUSB9").c_str(), path, sizeof path)) << "no such device";
}

TEST_F(PortLocks, TakenWithThisProcessIdAndRemovedAtUnlock) {
    PortLockRefusal refusal;
    ASSERT_TRUE(lockPort(device.c_str(), owner, &refusal));
    EXPECT_EQ(contents(lockFile), lockText(long(getpid())));
    struct stat status;
    ASSERT_EQ(stat(lockFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0044, 0044u) << "other programs must be able to read it";
    unlockPort(owner + 1);
    EXPECT_TRUE(exists(lockFile)) << "another owner's unlock leaves it";
    unlockPort(owner);
    EXPECT_FALSE(exists(lockFile));
}

TEST_F(PortLocks, LockOfALiveProcessRefusesTheDevice) {
    // The parent is a process other than this one that is sure to be running.
    long parent = long(getppid());
    writeFile(lockFile, lockText(parent));
    PortLockRefusal refusal;
    EXPECT_FALSE(lockPort(device.c_str(), owner, &refusal));
    EXPECT_EQ(refusal.holderPid, parent);
    EXPECT_EQ(std::string(refusal.lockPath), lockFile);
    EXPECT_EQ(contents(lockFile), lockText(parent)) << "the holder's lock stays as it was";
}

TEST_F(PortLocks, StaleLockIsTakenOver) {
    // None of these texts names a running process, so each must be taken over and not treated as
    // an error or a live holder.
    const std::string stale[] = {
        lockText(deadPid()),
        "   12345678\n",  // beyond the highest process id of a Linux system
        "",               // made and never written
        "garbage\n",
    };
    for (const std::string& text : stale) {
        writeFile(lockFile, text);
        PortLockRefusal refusal;
        ASSERT_TRUE(lockPort(device.c_str(), owner, &refusal)) << "lock file \"" << text << "\"";
        EXPECT_EQ(contents(lockFile), lockText(long(getpid()))) << "lock file \"" << text << "\"";
        unlockPort(owner);
    }
}

TEST_F(PortLocks, FolderThatTakesNoFileLeavesTheDeviceUnlocked) {
    std::string notAFolder = root + "/plain";
    writeFile(notAFolder, "");
    // With the folder missing, or a plain file in its place, lockPort still returns true: a system
    // without a usable lock folder must not keep the device from being opened.
    for (const std::string& lockFolder : {root + "/missing", notAFolder}) {
        setenv(lockFolderVariable, lockFolder.c_str(), 1);
        PortLockRefusal refusal;
        EXPECT_TRUE(lockPort(device.c_str(), owner, &refusal)) << lockFolder;
        unlockPort(owner);
    }
}

// A child takes the lock and leaves in one of the ways a program ends.
TEST_F(PortLocks, LockFileGoneAtEveryWayOut) {
    const struct {
        const char* how;
        int signalNumber;  // 0: exit()
    } ways[] = {{"exit", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGPIPE", SIGPIPE}};
    for (const auto& way : ways) {
        // Over ready the child tells that it holds the lock; over go the parent tells it to exit.
        // Without this handshake the signal could arrive before the lock is taken.
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t child = fork();
        if (child == 0) {
            PortLockRefusal refusal;
            bool locked = lockPort(device.c_str(), owner, &refusal);
            char byte = locked ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1 || !locked) {
                _exit(3);
            }
            // For the signal cases no byte is sent, so the child waits here until the signal ends
            // it.
            if (read(go[0], &byte, 1) == 1 && way.signalNumber == 0) {
                // std::exit runs the exit handlers, which _exit would skip.
                std::exit(0);
            }
            pause();
            _exit(4);
        }
        // With the parent's copy closed, a child that dies early makes the read below return 0
        // instead of waiting for ever.
        close(ready[1]);
        close(go[0]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << way.how;
        close(ready[0]);
        ASSERT_EQ(byte, 'y') << way.how;
        EXPECT_EQ(contents(lockFile), lockText(long(child))) << way.how;
        if (way.signalNumber != 0) {
            kill(child, way.signalNumber);
        } else {
            ASSERT_EQ(write(go[1], "x", 1), 1);
        }
        close(go[1]);
        int status = 0;
        // The lock file may be looked for only after the child has ended, or the check would race
        // with its removal.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (way.signalNumber != 0) {
            // A handler that removed the file and then called exit would make WIFSIGNALED false
            // and fail here.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signalNumber)
                << way.how << ": the signal still ends the program as it would have";
        }
        EXPECT_FALSE(exists(lockFile)) << way.how;
    }
}

TEST(PortProblem, SaysTheDeviceTheReasonAndAHint) {
    const struct {
        int error;
        const char* expected;
    } cases[] = {
        {ENOENT, "/dev/ttyUSB7: No such file or directory (kein solches Geraet, vorhandene zeigt ls /dev/ttyUSB*"},
        {EBUSY,
         "/dev/ttyUSB7: Device or resource busy (von einem anderen Programm belegt, welchem zeigt fuser -v "
         "/dev/ttyUSB7)"},
        {ENOTTY, "/dev/ttyUSB7: Inappropriate ioctl for device (kein serielles Geraet)"},
        {EIO, "/dev/ttyUSB7: Input/output error"},
    };
    for (const auto& c : cases) {
        char text[512];
        describePortProblem(text, sizeof text, "/dev/ttyUSB7", c.error, nullptr);
        // Compares only as much as the expected text holds, so the ENOENT case leaves the rest of
        // the device list unchecked.
        EXPECT_EQ(std::string(text).substr(0, std::strlen(c.expected)), c.expected);
    }
}

TEST(PortProblem, InKt7sWordsTheReasonAndTheHintAreEnglish) {
    const struct {
        int error;
        const char* expected;
    } cases[] = {
        {ENOENT,
         "/dev/ttyUSB7: No such file or directory (no such device, ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* "
         "shows those there are)"},
        {EBUSY,
         "/dev/ttyUSB7: Device or resource busy (in use by another program, fuser -v /dev/ttyUSB7 shows "
         "which)"},
        {ENOTTY, "/dev/ttyUSB7: Inappropriate ioctl for device (no serial device)"},
    };
    for (const auto& c : cases) {
        char text[512];
        // The last argument selects English; the calls that leave it out expect German hints.
        describePortProblem(text, sizeof text, "/dev/ttyUSB7", c.error, nullptr, true);
        EXPECT_EQ(std::string(text), c.expected);
    }
    // A holder id of 0 means that no process is known, so the message names the lock file alone.
    PortLockRefusal refusal = {0, "/run/lock/LCK..ttyUSB0"};
    char text[512];
    describePortProblem(text, sizeof text, "/dev/ttyUSB0", EBUSY, &refusal, true);
    EXPECT_EQ(std::string(text), "/dev/ttyUSB0: in use by its lock file /run/lock/LCK..ttyUSB0");
}

// Root's group is no group to join: a user refused a device of group root
// is pointed at its permissions.
TEST(PortProblem, ADeviceOfRootsGroupNamesNoGroupToJoin) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to ask as a second user (nobody)";
    char pattern[] = "/tmp/kt7-device-XXXXXX";
    // mkstemp makes the file readable and writable for its owner only, so a second user is
    // refused.
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(0, chown(pattern, 0, 0));
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    // The change of user cannot be taken back, so it is left to a child.
    pid_t child = fork();
    if (child == 0) {
        char text[512] = {};
        // The groups go first, since after setuid the process no longer has the right to change
        // them. If a step fails, text stays empty and the parent's check for received bytes fails.
        if (setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0)
            describePortProblem(text, sizeof text, pattern, EACCES, nullptr, true);
        _exit(write(pipeEnds[1], text, std::strlen(text)) < 0 ? 1 : 0);
    }
    close(pipeEnds[1]);
    char text[512] = {};
    // One byte less than the buffer keeps its final zero as the end of the string.
    ssize_t got = read(pipeEnds[0], text, sizeof text - 1);
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    unlink(pattern);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(text),
              std::string(pattern) + ": Permission denied (no right to read and write, see ls -l " + pattern + ")");
}

TEST(PortProblem, NamesTheHolderOfTheLockFile) {
    // This process serves as the holder, so the expected name can be read from /proc/self/comm.
    PortLockRefusal refusal = {long(getpid()), "/run/lock/LCK..ttyUSB0"};
    char text[512];
    describePortProblem(text, sizeof text, "/dev/ttyUSB0", EBUSY, &refusal);
    std::string name = contents("/proc/self/comm");
    // Cuts the line feed that ends the comm file.
    name = name.substr(0, name.find('\n'));
    std::string expected = "/dev/ttyUSB0: belegt von " + name + ", Prozess " + std::to_string(getpid()) +
                           ", Sperrdatei /run/lock/LCK..ttyUSB0";
    EXPECT_EQ(std::string(text), expected);
    refusal.holderPid = 0;
    describePortProblem(text, sizeof text, "/dev/ttyUSB0", EBUSY, &refusal);
    EXPECT_EQ(std::string(text), "/dev/ttyUSB0: belegt laut Sperrdatei /run/lock/LCK..ttyUSB0");
}

// A refused permission names the device's group when the user is not in it,
// and points at the permissions when the group is not the reason.
TEST(PortProblem, RefusedPermissionNamesTheGroup) {
    char pattern[] = "/tmp/kt7-device-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    char text[512];
    describePortProblem(text, sizeof text, pattern, EACCES, nullptr);
    EXPECT_EQ(std::string(text),
              std::string(pattern) + ": Permission denied (keine Lese- und Schreibrechte, siehe ls -l " + pattern + ")")
        << "the file has the user's own group";
    const group* dialout = getgrnam("dialout");
    bool inDialout = false;
    if (dialout != nullptr) {
        gid_t groups[256];
        int count = getgroups(256, groups);
        for (int i = 0; i < count; ++i) {
            inDialout = inDialout || groups[i] == dialout->gr_gid;
        }
        // getgroups need not include the effective group, so that one is compared separately.
        inDialout = inDialout || getegid() == dialout->gr_gid;
    }
    // The owner id of -1 leaves the owner as it is. Giving a file to a group one is not in takes
    // extra rights, so for an ordinary user chown fails and this part is passed over.
    if (dialout != nullptr && !inDialout && chown(pattern, uid_t(-1), dialout->gr_gid) == 0) {
        describePortProblem(text, sizeof text, pattern, EACCES, nullptr);
        EXPECT_EQ(std::string(text), std::string(pattern) +
                                         ": Permission denied (nicht in der Gruppe dialout: sudo usermod -aG "
                                         "dialout $USER, dann neu anmelden)");
    }
    unlink(pattern);
}

}  // namespace
