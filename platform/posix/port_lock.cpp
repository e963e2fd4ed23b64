#include "platform/posix/port_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

constexpr const char* lockFolders[] = {"/run/lock", "/var/lock"};
constexpr int heldLockCapacity = 4;
constexpr int takeAttempts = 3;
// A lock file without a process id may be one that its program is writing
// just now: it is read once more after this pause before it counts as stale.
constexpr long unreadablePauseNs = 100000000;
// Signals that end a program which does not handle them itself; SIGPIPE
// comes when the console output goes into a pipe that was closed.
constexpr int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

struct HeldLock {
    volatile sig_atomic_t active;
    int owner;
    char path[portLockPathSize];
};
HeldLock heldLocks[heldLockCapacity];
bool cleanupInstalled = false;

bool isFolder(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

const char* lockFolder() {
    const char* chosen = std::getenv(lockFolderVariable);
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    for (const char* folder : lockFolders) {
        if (isFolder(folder)) {
            return folder;
        }
    }
    return nullptr;
}

enum class Holder { None, Live, Stale, Unreadable };

struct LockReading {
    Holder holder;
    long pid;
};

// The process id in a lock file: ASCII digits after optional blanks.
long parseHolderPid(const char* text) {
    while (*text == ' ') {
        ++text;
    }
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    bool whole = end != text && (*end == '\n' || *end == '\0');
    return whole && pid > 0 ? pid : 0;
}

long readHolderPid(const char* lockPath, bool* missing, bool* unreadable) {
    *missing = false;
    *unreadable = false;
    int fd = open(lockPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *unreadable = !*missing;
        return 0;
    }
    char text[32];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    text[got > 0 ? got : 0] = '\0';
    return parseHolderPid(text);
}

bool processLives(long pid) {
    if (pid == long(getpid())) {
        return false;  // a left-over of this very process id: its holder is gone
    }
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

LockReading readLock(const char* lockPath) {
    bool missing = false;
    bool unreadable = false;
    long pid = readHolderPid(lockPath, &missing, &unreadable);
    if (pid == 0 && !missing && !unreadable) {
        timespec pause = {0, unreadablePauseNs};
        nanosleep(&pause, nullptr);
        pid = readHolderPid(lockPath, &missing, &unreadable);
    }
    if (missing) {
        return {Holder::None, 0};
    }
    if (unreadable) {
        return {Holder::Unreadable, 0};
    }
    return {pid != 0 && processLives(pid) ? Holder::Live : Holder::Stale, pid};
}

void removeHeldLocks() {
    for (HeldLock& lock : heldLocks) {
        if (lock.active) {
            unlink(lock.path);
            lock.active = 0;
        }
    }
}

// How each ending signal was handled before this program's first lock.
struct sigaction actionsBefore[sizeof endingSignals / sizeof endingSignals[0]];

// The lock files go at once; then the signal takes its course as before:
// the program's own handler runs, or the default action ends the program.
void onEndingSignal(int signalNumber, siginfo_t* info, void* context) {
    removeHeldLocks();
    for (size_t i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i) {
        if (endingSignals[i] != signalNumber) {
            continue;
        }
        const struct sigaction& before = actionsBefore[i];
        if ((before.sa_flags & SA_SIGINFO) != 0) {
            before.sa_sigaction(signalNumber, info, context);
        } else if (before.sa_handler != SIG_DFL) {
            before.sa_handler(signalNumber);
        } else {
            // Pending until this handler returns and unblocks it, then fatal.
            sigaction(signalNumber, &before, nullptr);
            raise(signalNumber);
        }
    }
}

// Once: at exit and on a signal that ends the program, the lock files go.
// A handler the program sets for these signals after its first lock takes
// their place; it must end the program by exit().
void installCleanup() {
    if (cleanupInstalled) {
        return;
    }
    cleanupInstalled = true;
    std::atexit(removeHeldLocks);
    for (size_t i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i) {
        struct sigaction& before = actionsBefore[i];
        if (sigaction(endingSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            continue;  // an ignored signal ends nothing
        }
        struct sigaction cleanup;
        std::memset(&cleanup, 0, sizeof cleanup);
        cleanup.sa_sigaction = onEndingSignal;
        cleanup.sa_mask = before.sa_mask;
        cleanup.sa_flags = SA_SIGINFO | (before.sa_flags & SA_RESTART);
        sigaction(endingSignals[i], &cleanup, nullptr);
    }
}

bool remember(int owner, const char* lockPath) {
    for (HeldLock& lock : heldLocks) {
        if (!lock.active) {
            lock.owner = owner;
            std::snprintf(lock.path, sizeof lock.path, "%s", lockPath);
            lock.active = 1;
            installCleanup();
            return true;
        }
    }
    return false;
}

enum class Creation { Created, Exists, NoFile };

// Creates the lock file naming this process. NoFile: the folder takes no file
// (not writable, read-only, full), and the device goes without a lock file.
Creation createLock(const char* lockPath, int owner) {
    int fd = open(lockPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno == EEXIST ? Creation::Exists : Creation::NoFile;
    }
    char text[16];
    int length = std::snprintf(text, sizeof text, "%10ld\n", long(getpid()));
    bool written = write(fd, text, size_t(length)) == length;
    bool closed = close(fd) == 0;
    if (!written || !closed || !remember(owner, lockPath)) {
        unlink(lockPath);
        return Creation::NoFile;
    }
    return Creation::Created;
}

void refuse(PortLockRefusal* refusal, long pid, const char* lockPath) {
    refusal->holderPid = pid;
    std::snprintf(refusal->lockPath, sizeof refusal->lockPath, "%s", lockPath);
}

}  // namespace

bool portLockPath(const char* devicePath, char* lockPath, size_t size) {
    const char* folder = lockFolder();
    char resolved[PATH_MAX];
    if (folder == nullptr || realpath(devicePath, resolved) == nullptr) {
        return false;
    }
    // LCK..ttyUSB0 for /dev/ttyUSB0; below /dev the rest of the path with
    // "/" as "_" (LCK..pts_3), elsewhere the last part of the path.
    const char* name = std::strncmp(resolved, "/dev/", 5) == 0 ? resolved + 5 : std::strrchr(resolved, '/') + 1;
    int length = std::snprintf(lockPath, size, "%s/LCK..%s", folder, name);
    if (length < 0 || size_t(length) >= size) {
        return false;
    }
    for (char* c = lockPath + std::strlen(folder) + 1; *c != '\0'; ++c) {
        if (*c == '/') {
            *c = '_';
        }
    }
    return true;
}

bool lockPort(const char* devicePath, int owner, PortLockRefusal* refusal) {
    refusal->holderPid = 0;
    refusal->lockPath[0] = '\0';
    char lockPath[portLockPathSize];
    if (!portLockPath(devicePath, lockPath, sizeof lockPath)) {
        return true;  // no lock folder, or no device: the open tells
    }
    for (int attempt = 0; attempt < takeAttempts; ++attempt) {
        if (createLock(lockPath, owner) != Creation::Exists) {
            return true;
        }
        LockReading reading = readLock(lockPath);
        if (reading.holder == Holder::Live || reading.holder == Holder::Unreadable) {
            refuse(refusal, reading.pid, lockPath);
            return false;
        }
        if (reading.holder == Holder::Stale && unlink(lockPath) != 0 && errno != ENOENT) {
            return true;  // a dead process's lock that this user may not remove
        }
    }
    return true;
}

void unlockPort(int owner) {
    for (HeldLock& lock : heldLocks) {
        if (lock.active && lock.owner == owner) {
            unlink(lock.path);
            lock.active = 0;
        }
    }
}

void handOverPortLock(int from, int to) {
    for (HeldLock& lock : heldLocks) {
        if (lock.active && lock.owner == from) {
            lock.owner = to;
        }
    }
}

}  // namespace platform
