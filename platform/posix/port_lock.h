#pragma once
// UUCP lock files of serial devices, as minicom, screen and the other terminal
// programs keep them: /run/lock/LCK..ttyUSB0 holds the process id of the
// program that uses /dev/ttyUSB0, as ten characters and a line end. A device
// whose lock file names a live process is refused; a lock file of a dead
// process is stale and taken over. Where the lock folder is not writable the
// device is used without a lock file of its own.
//
// The locks this program takes are released by unlockPort, and at the latest
// at exit() and on SIGHUP, SIGINT, SIGQUIT, SIGTERM or SIGPIPE: those remove the lock
// files at once and then go on to the handler that was set before the first
// lock (ncurses's, say, which ends by _exit()), or to the default action.
#include <cstddef>

namespace platform {

constexpr size_t portLockPathSize = 256;

// KT7_LOCK_DIR names another lock folder (tests, systems that keep their lock
// files elsewhere); else the first of /run/lock and /var/lock that exists.
constexpr const char* lockFolderVariable = "KT7_LOCK_DIR";

struct PortLockRefusal {
    long holderPid;                   // the live process the lock file names
    char lockPath[portLockPathSize];  // that lock file
};

// The lock file for the device at `devicePath` (symbolic links followed, so
// that every name of one device meets the same lock): false when the device
// cannot be resolved (errno set) or the path does not fit.
bool portLockPath(const char* devicePath, char* lockPath, size_t size);

// Takes the device's lock for `owner`, a number of the caller's choice (the
// descriptor of the device, as a rule) that names it later in unlockPort.
// false: a live process holds it, `refusal` says which.
bool lockPort(const char* devicePath, int owner, PortLockRefusal* refusal);
void unlockPort(int owner);
// The lock is taken before the device is opened, for this owner; once the
// open succeeded it passes to the descriptor.
constexpr int lockOwnerOpening = -2;
void handOverPortLock(int from, int to);

}  // namespace platform
