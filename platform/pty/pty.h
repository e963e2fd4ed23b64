#pragma once
// The few POSIX pieces kt7-sim needs: a pseudo-terminal or a serial device to
// serve, a monotonic clock, and a wait that SIGINT / SIGTERM can end.
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr size_t ptyPathCapacity = 256;

struct PtyEndpoints {
    int master = -1;
    int slave = -1;  // kept open so that a program closing its side does not hang up the master
    char slavePath[ptyPathCapacity] = {};
};

// Opens a pseudo-terminal with its slave in raw mode (no echo, no CR/LF translation).
// On failure gives false and `error` tells why.
bool openPseudoTerminal(PtyEndpoints& pty, char* error, size_t errorSize);
void closePseudoTerminal(PtyEndpoints& pty);

// Makes `linkPath` a symbolic link to `target`; an old symbolic link there is
// replaced, anything else at that path is left alone and refused.
bool createDeviceLink(const char* linkPath, const char* target, char* error, size_t errorSize);
// Removes the link if it still points at `target`.
void removeDeviceLink(const char* linkPath, const char* target);

// Takes a serial device for kt7-sim alone, as the service tools take their
// ports, at 1200 baud, 8 data bits, no parity, 1 stop bit, raw, CLOCAL|CREAD;
// closeDescriptor gives it back as it was.
int openSerialDevice(const char* path, char* error, size_t errorSize);  // -1 on failure
void closeDescriptor(int fd);

// SIGINT and SIGTERM only set a flag, which stopRequested tells; they also end a wait.
void installStopSignals();
bool stopRequested();

// Nanoseconds on a clock that only runs forward, from an arbitrary start.
int64_t clockNowNs();

enum class WaitResult { Readable, TimedOut, Interrupted, Failed };
// Waits until fd has input, or until deadlineNs on clockNowNs (-1: no deadline).
WaitResult waitForInput(int fd, int64_t deadlineNs);

// Non-blocking read / write; -1 with nothing done when the call would block.
long readAvailable(int fd, unsigned char* bytes, size_t capacity);
long writeAvailable(int fd, const unsigned char* bytes, size_t count);
// The line settings of a terminal as "1200 8N1" (speed, data bits, parity
// N/E/O/M/S, stop bits); false when the system cannot tell.
bool describeLineSettings(int fd, char* text, size_t textSize);
// The bytes waiting unread in a terminal's input; -1 when the system cannot tell.
long unreadInput(int fd);

}  // namespace platform
