#pragma once
// The timing rules of a serial read or write, apart from any clock or port, so
// that they can be driven with made-up times. All times are microseconds on a
// monotonic clock.
#include <cstdint>
#include "platform/serial/serial_port.h"

namespace platform {

// Where a read of `count` bytes stands.
struct ReadProgress {
    int64_t startedAt;   // when the read began
    int64_t lastByteAt;  // when the latest byte came (meaningful once bytesSoFar > 0)
    uint32_t bytesSoFar;
};

struct ReadStep {
    bool stop;              // the read is over: all bytes came, or a limit passed
    bool waitWithoutLimit;  // no limit applies: wait for the next byte as long as it takes
    int64_t waitMicros;     // otherwise: how long to wait for the next byte
};

// A read ends when `count` bytes came, when the interval passes after a byte
// without the next (counted only once the first byte came), or when
// multiplier x count + constant have passed since the start. A field of 0 sets
// no limit.
ReadStep nextReadStep(const CommTimeouts& timeouts, uint32_t count, const ReadProgress& progress, int64_t now);

// How long a write of `count` bytes may take in all; negative: no limit.
int64_t writeLimitMicros(const CommTimeouts& timeouts, uint32_t count);

// The time `count` characters of 10 bits (start, 8 data, stop) take on the line.
int64_t lineTimeMicros(uint32_t count, uint32_t baud);

// Whole milliseconds for poll(), rounded up so that a wait never ends early.
int pollMilliseconds(int64_t micros);

}  // namespace platform
