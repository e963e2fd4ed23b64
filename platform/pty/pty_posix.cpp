/*
 * Opens the line to serve, either a pseudo-terminal reached through a symbolic link or a claimed
 * serial device, and waits on it with a deadline that SIGINT and SIGTERM can cut short.
 * installStopSignals has to run before the first waitForInput, since it fills the signal mask that
 * the wait uses. The handler only sets a flag, and both the wait and stopRequested read it.
 * Descriptors of either kind go back through closeDescriptor, which tells the claimed device from
 * the rest.
 */
#include "platform/pty/pty.h"

#include "platform/posix/posix_line.h"
#include "platform/posix/terminal_device.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

volatile sig_atomic_t stopFlag = 0;
sigset_t waitMask;  // the mask in force inside the wait: stop signals let through
// The serial device served instead of a pseudo-terminal; kt7-sim serves one line.
TerminalClaim servedDevice;

void onStopSignal(int) {
    stopFlag = 1;
}

// Reads errno, so it has to run before any cleanup call that could change it.
void describe(char* error, size_t size, const char* what, const char* path) {
    std::snprintf(error, size, "%s %s: %s", what, path, std::strerror(errno));
}

bool setNonBlocking(int fd) {
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// readlink adds no terminator, hence the byte kept free for it. A link text over 255 characters is
// cut.
bool linkPointsAt(const char* linkPath, const char* target) {
    char current[ptyPathCapacity];
    ssize_t length = readlink(linkPath, current, sizeof current - 1);
    if (length < 0) {
        return false;
    }
    current[length] = '\0';
    return std::strcmp(current, target) == 0;
}

}  // namespace

bool openPseudoTerminal(PtyEndpoints& pty, char* error, size_t errorSize) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 ||
        ptsname_r(pty.master, pty.slavePath, sizeof pty.slavePath) != 0) {
        describe(error, errorSize, "cannot open", "a pseudo-terminal");
        closePseudoTerminal(pty);
        return false;
    }
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    pty.slave = open(pty.slavePath, O_RDWR | O_NOCTTY);
    if (pty.slave < 0 || !setRawLine(pty.slave, 1) || !setNonBlocking(pty.master)) {
        describe(error, errorSize, "cannot set up", pty.slavePath);
        closePseudoTerminal(pty);
        return false;
    }
    return true;
}

// Also serves a half-opened pair: closeDescriptor passes over -1, and the reset makes a second
// call do nothing.
void closePseudoTerminal(PtyEndpoints& pty) {
    closeDescriptor(pty.slave);
    closeDescriptor(pty.master);
    pty.slave = -1;
    pty.master = -1;
}

namespace {

// A link whose device is there still leads to a pseudo-terminal that a
// running program holds open (the simulator that made it): taking it over
// would cut that one off from its clients. A freed number that this very
// program got again is its own.
bool leadsToLiveDevice(const char* linkPath, const char* target) {
    struct stat device;
    return !linkPointsAt(linkPath, target) && stat(linkPath, &device) == 0 && S_ISCHR(device.st_mode);
}

}  // namespace

bool createDeviceLink(const char* linkPath, const char* target, char* error, size_t errorSize) {
    // Tried without looking first: symlink itself refuses a path that is taken.
    if (symlink(target, linkPath) == 0) {
        return true;
    }
    struct stat existing;
    if (errno == EEXIST && lstat(linkPath, &existing) == 0 && S_ISLNK(existing.st_mode) &&
        leadsToLiveDevice(linkPath, target)) {
        char current[ptyPathCapacity] = {};
        ssize_t length = readlink(linkPath, current, sizeof current - 1);
        current[length > 0 ? length : 0] = '\0';
        std::snprintf(error, errorSize,
                      "cannot link %s: it leads to %s, which is open (another kt7-sim serving it?); stop that one "
                      "or remove the link",
                      linkPath, current);
        return false;
    }
    if (errno == EEXIST && lstat(linkPath, &existing) == 0 && S_ISLNK(existing.st_mode) && unlink(linkPath) == 0 &&
        symlink(target, linkPath) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        std::snprintf(error, errorSize, "cannot link %s: it exists and is not a symbolic link", linkPath);
        return false;
    }
    describe(error, errorSize, "cannot link", linkPath);
    return false;
}

// A link that has meanwhile been pointed elsewhere belongs to someone else and stays.
void removeDeviceLink(const char* linkPath, const char* target) {
    if (linkPointsAt(linkPath, target)) {
        unlink(linkPath);
    }
}

int openSerialDevice(const char* path, char* error, size_t errorSize) {
    // VMIN 1: a blocking read waits for a byte, as the line of a pseudo-terminal does.
    if (!claimTerminalDevice(path, O_RDWR, 1, servedDevice)) {
        describeClaimFailure(error, errorSize, path, servedDevice);
        return -1;
    }
    // Drops what was received or queued before the claim, so that serving starts with an empty
    // line.
    tcflush(servedDevice.fd, TCIOFLUSH);
    return servedDevice.fd;
}

void closeDescriptor(int fd) {
    if (fd >= 0 && fd == servedDevice.fd) {
        releaseTerminalDevice(servedDevice);
    } else if (fd >= 0) {
        close(fd);
    }
}

void installStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a reader that has gone then fails with EPIPE instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    // Blocked outside the wait, let through inside it, so a signal can never
    // slip in between the flag test and the wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    // The saved mask may have had these two blocked already, inherited from the parent; taken out
    // here, they still end a wait.
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
}

bool stopRequested() {
    return stopFlag != 0;
}

int64_t clockNowNs() {
    return monotonicNs();
}

WaitResult waitForInput(int fd, int64_t deadlineNs) {
    // The flag is never cleared, so after a stop signal each further wait returns at once, even
    // with input ready.
    if (stopFlag) {
        return WaitResult::Interrupted;
    }
    timespec timeout{0, 0};
    timespec* timeoutPointer = nullptr;
    if (deadlineNs >= 0) {
        int64_t remaining = deadlineNs - monotonicNs();
        // A deadline already past becomes a poll without waiting, which still reports input that
        // is there.
        if (remaining < 0) {
            remaining = 0;
        }
        // tv_nsec must stay below one second: 2500000000 ns left become 2 s and 500000000 ns.
        timeout.tv_sec = static_cast<time_t>(remaining / 1000000000LL);
        timeout.tv_nsec = static_cast<long>(remaining % 1000000000LL);
        timeoutPointer = &timeout;
    }
    pollfd watched{fd, POLLIN, 0};
    int ready = ppoll(&watched, 1, timeoutPointer, &waitMask);
    if (ready < 0) {
        // Another caught signal gives Interrupted too; stopRequested tells whether it was a stop.
        return errno == EINTR ? WaitResult::Interrupted : WaitResult::Failed;
    }
    if (ready == 0) {
        return WaitResult::TimedOut;
    }
    // Tested before giving up, so that input left behind by a hang-up is still read; a hang-up or
    // error without input is Failed.
    if (watched.revents & POLLIN) {
        return WaitResult::Readable;
    }
    return WaitResult::Failed;
}

long readAvailable(int fd, unsigned char* bytes, size_t capacity) {
    ssize_t count;
    do {
        // Only an interrupted call is repeated. 0 and other failures go to the caller, with errno
        // as read left it.
        count = read(fd, bytes, capacity);
    } while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

long unreadInput(int fd) {
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// May take fewer bytes than asked: if 4 of 10 are written, it returns 4 and the caller still has 6
// to send.
long writeAvailable(int fd, const unsigned char* bytes, size_t count) {
    ssize_t written;
    do {
        written = write(fd, bytes, count);
    } while (written < 0 && errno == EINTR);
    return static_cast<long>(written);
}

}  // namespace platform
