#pragma once
// What every POSIX layer here does to a terminal device and asks of the clock:
// the raw 1200-baud line of the controller, and a monotonic clock with a sleep
// against it. Serves the serial port of nvservice, the COM1 of nvservice-dos
// and the line of kt7-sim.
#include <cstdint>
#include <termios.h>

namespace platform {

constexpr uint32_t controllerBaud = 1200;

// Raw bytes, 1200 baud, 8 data bits, no parity, 1 stop bit, no flow control;
// the modem lines are ignored so that a cable without them works. A blocking
// read returns once `wakeAfterBytes` bytes came (0: at once with what there is).
bool setRawLine(int fd, unsigned char wakeAfterBytes);
// Has the driver mark line errors in the input of a raw line (PARMRK with
// INPCK, breaks neither ignored nor turned into signals); false when refused.
bool markLineErrors(int fd);
// The overruns the driver counted on the port (TIOCGICOUNT); false where it
// counts none (a pseudo-terminal).
bool readOverrunCount(int fd, uint32_t& overruns);

// The settings a terminal device had before the program changed them, to be
// given back when it lets the device go: a user's terminal named as the
// port must not stay raw at 1200 baud.
struct LineSettings {
    termios before;
    bool saved = false;
    bool lowLatencyAsked = false;  // the driver's low-latency flag was off and set by askLowLatency
};
bool saveLineSettings(int fd, LineSettings& settings);
// Gives the saved settings back (nothing when none were saved); safe in a signal handler.
void restoreLineSettings(int fd, LineSettings& settings);

// Asks the driver to pass on what comes at once (Linux's ASYNC_LOW_LATENCY,
// which puts an FTDI adapter's latency timer at 1 ms instead of 16) where it
// takes that without extra rights; restoreLineSettings gives the flag back.
// Nothing where the device has no such flag (a pseudo-terminal).
void askLowLatency(int fd, LineSettings& settings);

// Nanoseconds on a clock that never jumps.
int64_t monotonicNs();
// Sleeps until the monotonic clock reaches `deadlineNs`; signals do not cut it short.
void sleepUntilNs(int64_t deadlineNs);

}  // namespace platform
