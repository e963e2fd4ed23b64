// The one claim of a terminal device, on a real pseudo-terminal with a lock
// folder of the test's own: what a claim takes and its release gives back,
// and for every step that can fail, the device left as it was found, no lock
// file of ours left behind, and the line that says why.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/posix/terminal_device.h"

using namespace platform;

namespace {

// A folder that cannot be opened gives the same empty set as an empty one. The set also makes the
// order in which readdir lists the names irrelevant.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.insert(entry->d_name);
            }
        }
        closedir(listing);
    }
    return names;
}

// Compares field by field, because padding inside a termios could differ between equal settings.
// The control characters in c_cc are not part of the comparison.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Another program's open of the device: refused while the device is claimed
// (as root the exclusive mark does not hold, the flock does).
bool anotherProgramCanTake(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB turns a held lock into an immediate failure instead of a wait. The lock taken here
    // goes with the close below, so asking leaves the device free.
    bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return taken;
}

class TerminalDevices : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kt7-claim-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        lockFolder = root + "/lock";
        ASSERT_EQ(mkdir(lockFolder.c_str(), 0755), 0);
        // Must be set before the first claim, so that lock files land in this test's folder, where
        // namesIn can list them.
        setenv(lockFolderVariable, lockFolder.c_str(), 1);
        // The master stays open for the whole test: closing it would hang up the slave side that
        // the claim and the observer use.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        char name[256];
        ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
        device = name;
        // Opened before any claim, so that it sees the settings through the exclusive mark.
        observer = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(observer, 0);
        // The settings before any claim, which each release, restore or failed claim is measured
        // against.
        ASSERT_EQ(tcgetattr(observer, &found), 0);
    }
    void TearDown() override {
        // Comes first, so that a claim still held after a failed ASSERT or after the restoring
        // test is let go while its lock folder exists. On a claim already released it does
        // nothing.
        releaseTerminalDevice(claim);
        close(observer);
        close(master);
        unsetenv(lockFolderVariable);
        EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }

    // Reads through the observer, because claim.fd is -1 once the claim is released or has failed.
    termios now() const {
        termios settings;
        EXPECT_EQ(tcgetattr(observer, &settings), 0);
        return settings;
    }
    std::string lockFileOf(const std::string& path) const {
        char lockPath[portLockPathSize];
        EXPECT_TRUE(portLockPath(path.c_str(), lockPath, sizeof lockPath));
        return lockPath;
    }

    std::string root, lockFolder, device;
    int master = -1;
    int observer = -1;
    termios found{};
    TerminalClaim claim;
};

TEST_F(TerminalDevices, AClaimTakesTheDeviceAndTheLineAndTheReleaseGivesThemBack) {
    ASSERT_TRUE(claimTerminalDevice(device.c_str(), O_RDWR, 0, claim)) << std::strerror(claim.error);
    EXPECT_GE(claim.fd, 0);

    char pid[16];
    // The lock file holds the process number right-aligned in ten columns and a newline: 1234
    // becomes six spaces, the four digits and the line end.
    std::snprintf(pid, sizeof pid, "%10ld\n", long(getpid()));
    std::string lockFile = lockFileOf(device);
    FILE* lock = std::fopen(lockFile.c_str(), "r");
    ASSERT_NE(lock, nullptr) << "no lock file " << lockFile;
    char text[32] = {};
    EXPECT_NE(std::fgets(text, sizeof text, lock), nullptr);
    std::fclose(lock);
    EXPECT_STREQ(text, pid);

    termios raw = now();
    EXPECT_EQ(cfgetospeed(&raw), speed_t(B1200));
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CSTOPB | CLOCAL | CREAD), tcflag_t(CS8 | CLOCAL | CREAD));
    EXPECT_FALSE(anotherProgramCanTake(device));

    EXPECT_TRUE(releaseTerminalDevice(claim));
    EXPECT_EQ(claim.fd, -1);
    // The observer's descriptor outlives the claim, so this reads what the release left on the
    // device itself.
    EXPECT_TRUE(sameSettings(now(), found));
    EXPECT_TRUE(namesIn(lockFolder).empty());
    EXPECT_TRUE(anotherProgramCanTake(device));
    EXPECT_TRUE(releaseTerminalDevice(claim));  // once let go, nothing more to do
}

TEST_F(TerminalDevices, RestoringGivesTheSettingsBackAndLeavesTheDeviceOpen) {
    ASSERT_TRUE(claimTerminalDevice(device.c_str(), O_RDWR, 0, claim));
    restoreTerminalDevice(claim);
    EXPECT_TRUE(sameSettings(now(), found));
    // F_GETFD fails on a closed descriptor, so a result of 0 or more shows that restoring did not
    // close it. TearDown then does the release.
    EXPECT_GE(fcntl(claim.fd, F_GETFD), 0);
}

// What stands in the claim's way, set up by the case; the path it claims.
enum class Obstacle { NoDevice, NoTerminal, FlockedByAnother, LockFileOfALiveProcess };

struct FailedClaimCase {
    const char* name;
    Obstacle obstacle;
    int error;
    // Tells the two EBUSY cases apart: true when a lock file stopped the claim, false when the
    // device itself was held.
    bool lockRefused;
    const char* reasonHint;  // in the line that says why
};

const FailedClaimCase failedClaimCases[] = {
    {"no device", Obstacle::NoDevice, ENOENT, false, "(kein solches Geraet"},
    {"a regular file", Obstacle::NoTerminal, ENOTTY, false, "(kein serielles Geraet)"},
    {"flocked by another program", Obstacle::FlockedByAnother, EBUSY, false, "(von einem anderen Programm belegt"},
    {"a live process's lock file", Obstacle::LockFileOfALiveProcess, EBUSY, true, ", Sperrdatei "},
};

TEST_F(TerminalDevices, AFailedStepLeavesTheDeviceAsItWasAndNoLockFileOfOurs) {
    for (const FailedClaimCase& c : failedClaimCases) {
        SCOPED_TRACE(c.name);
        std::string path = device;
        int holder = -1;
        // Stays empty except where a foreign lock file is planted. That file must still be there
        // after the refusal, while a lock file of ours must not.
        std::set<std::string> locksBefore;
        switch (c.obstacle) {
        case Obstacle::NoDevice:
            path = root + "/ttyGone";
            break;
        case Obstacle::NoTerminal:
            path = root + "/plain";
            // Creates an empty regular file, which can be opened but answers terminal calls with
            // ENOTTY.
            std::fclose(std::fopen(path.c_str(), "w"));
            break;
        case Obstacle::FlockedByAnother:
            // An flock belongs to the open file description, so this second open conflicts with
            // the claim although both are in one process.
            holder = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
            break;
        case Obstacle::LockFileOfALiveProcess: {
            FILE* lock = std::fopen(lockFileOf(device).c_str(), "w");
            // The parent is a running process other than this one, so its number makes the lock
            // file neither stale nor our own.
            std::fprintf(lock, "%10ld\n", long(getppid()));
            std::fclose(lock);
            locksBefore = namesIn(lockFolder);
            break;
        }
        }

        EXPECT_FALSE(claimTerminalDevice(path.c_str(), O_RDWR, 0, claim));
        // All cases share one claim object, so a failed claim has to leave it without a descriptor
        // for the next round.
        EXPECT_EQ(claim.fd, -1);
        EXPECT_EQ(claim.error, c.error) << std::strerror(claim.error);
        EXPECT_EQ(claim.lockRefused, c.lockRefused);
        if (c.lockRefused) {
            EXPECT_EQ(claim.refusal.holderPid, long(getppid()));
        }
        EXPECT_EQ(namesIn(lockFolder), locksBefore);
        EXPECT_TRUE(sameSettings(now(), found));

        char reason[512];
        describeClaimFailure(reason, sizeof reason, path.c_str(), claim);
        // rfind with start 0 can match only at the very beginning, so this checks that the line
        // starts with the path.
        EXPECT_EQ(std::string(reason).rfind(path + ": ", 0), 0u) << reason;
        EXPECT_NE(std::strstr(reason, c.reasonHint), nullptr) << reason;

        if (holder >= 0) {
            // Drops the flock held by the obstacle; otherwise the check below would find the
            // device still taken.
            close(holder);
        }
        EXPECT_TRUE(anotherProgramCanTake(device));
        EXPECT_EQ(std::system(("rm -f '" + lockFolder + "'/* '" + root + "/plain'").c_str()), 0);
    }
}

}  // namespace
