/*
 * Works out read, write and polling limits by plain arithmetic on times handed in, keeping no
 * state. A reader calls nextReadStep again after every byte or wait, with its progress brought up
 * to date.
 */
#include "platform/serial/serial_timing.h"

#include <climits>

namespace platform {

namespace {

constexpr int64_t microsPerMilli = 1000;
constexpr int64_t bitsPerCharacter = 10;

}  // namespace

ReadStep nextReadStep(const CommTimeouts& timeouts, uint32_t count, const ReadProgress& progress, int64_t now) {
    if (progress.bytesSoFar >= count) {
        return {true, false, 0};
    }
    bool limited = false;
    int64_t deadline = 0;
    int64_t totalMillis = int64_t(timeouts.readTotalTimeoutMultiplier) * count + timeouts.readTotalTimeoutConstant;
    if (totalMillis > 0) {
        limited = true;
        deadline = progress.startedAt + totalMillis * microsPerMilli;
    }
    // Example: 5 bytes at 10 ms each plus 100 ms end at 150000; with a 20 ms interval and the last
    // byte at 40000 the deadline becomes 60000.
    if (timeouts.readIntervalTimeout > 0 && progress.bytesSoFar > 0) {
        int64_t intervalEnd = progress.lastByteAt + int64_t(timeouts.readIntervalTimeout) * microsPerMilli;
        if (!limited || intervalEnd < deadline) {
            deadline = intervalEnd;
        }
        limited = true;
    }
    // Also reached with only an interval set, until the first byte comes.
    if (!limited) {
        return {false, true, 0};
    }
    if (now >= deadline) {
        return {true, false, 0};
    }
    return {false, false, deadline - now};
}

int64_t writeLimitMicros(const CommTimeouts& timeouts, uint32_t count) {
    int64_t totalMillis = int64_t(timeouts.writeTotalTimeoutMultiplier) * count + timeouts.writeTotalTimeoutConstant;
    return totalMillis > 0 ? totalMillis * microsPerMilli : -1;
}

int64_t lineTimeMicros(uint32_t count, uint32_t baud) {
    if (baud == 0) {
        return 0;
    }
    // Rounded up: one character at 1200 baud takes 8334 microseconds.
    return (int64_t(count) * bitsPerCharacter * 1000000 + baud - 1) / baud;
}

int pollMilliseconds(int64_t micros) {
    // Never negative, which poll() would take as no limit.
    if (micros <= 0) {
        return 0;
    }
    int64_t millis = (micros + microsPerMilli - 1) / microsPerMilli;
    return millis > INT_MAX ? INT_MAX : int(millis);
}

}  // namespace platform
