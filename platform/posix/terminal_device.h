#pragma once
// The one way a program here takes a terminal device for itself, and the one
// line that says why it could not. The steps, in their order: the UUCP lock
// file (so that the open alone does not disturb a program that holds the
// device), the open without making it the controlling terminal, flock and then
// TIOCEXCL against other programs (an open that loses the flock must not touch
// the exclusive mark of the program that holds it), the settings as they were,
// then the raw 1200-baud line. A step that fails undoes the ones before it:
// the device is left as it was found, and no lock file stays behind.
#include <cstddef>

#include "platform/posix/port_lock.h"
#include "platform/posix/posix_line.h"

namespace platform {

struct TerminalClaim {
    int fd = -1;
    LineSettings before;        // given back when the device is let go
    int error = 0;              // the errno of the step that failed
    bool lockRefused = false;   // a lock file of a live process refused it
    PortLockRefusal refusal{};  // which one
};

// Opens `path` with `accessMode` (O_RDWR, O_WRONLY, ...), non-blocking and
// close-on-exec, and takes it as above; `wakeAfterBytes` is the raw line's
// VMIN. false: `claim` says why, and nothing is held.
bool claimTerminalDevice(const char* path, int accessMode, unsigned char wakeAfterBytes, TerminalClaim& claim);

// Gives the settings back, lifts the exclusive mark, removes the lock file and
// closes the device; false when the close failed (errno set). Nothing when
// nothing is claimed.
bool releaseTerminalDevice(TerminalClaim& claim);

// Gives the settings back and lifts the exclusive mark, leaving the device
// open: for the last moments of a program that ends without closing it.
// Safe in a signal handler.
void restoreTerminalDevice(TerminalClaim& claim);

// One line on why a device could not be taken, for the console and the log:
// the device path, the system's reason and a hint where one fits; `english`:
// kt7's words, else nvservice's German.
void describeClaimFailure(char* text, size_t size, const char* devicePath, const TerminalClaim& claim,
                          bool english = false);

// The same line from its parts: `error` is the errno of the failed step; a
// refusal by a lock file gives EBUSY and the holder (nullptr: none).
void describePortProblem(char* text, size_t size, const char* devicePath, int error, const PortLockRefusal* refusal,
                         bool english = false);

}  // namespace platform
