// The read and write timing of the serial port, driven with a made-up clock.
#include "platform/serial/serial_timing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

constexpr CommTimeouts normalSet = {500, 500, 500, 500, 10000};
constexpr CommTimeouts purgeSet = {10, 1, 10, 1, 10};
constexpr int64_t ms = 1000;

struct ReadOutcome {
    int64_t endedAt;
    uint32_t bytes;
};

// Runs one read as the port does: wait for the next byte as long as
// nextReadStep allows, take the byte when it comes before that, ask again.
// `arrivals` are the times the peer's bytes reach the input.
ReadOutcome simulateRead(const CommTimeouts& timeouts, uint32_t count, const std::vector<int64_t>& arrivals) {
    int64_t now = 0;
    ReadProgress progress = {0, 0, 0};
    size_t next = 0;
    for (;;) {
        ReadStep step = nextReadStep(timeouts, count, progress, now);
        if (step.stop) {
            return {now, progress.bytesSoFar};
        }
        bool byteComes = next < arrivals.size() && (step.waitWithoutLimit || arrivals[next] - now <= step.waitMicros);
        if (!byteComes) {
            EXPECT_FALSE(step.waitWithoutLimit) << "a read without limits and without bytes never ends";
            now += step.waitMicros;
            continue;
        }
        int64_t arrival = arrivals[next++];
        if (arrival > now) {
            now = arrival;
        }
        progress.bytesSoFar += 1;
        progress.lastByteAt = now;
    }
}

struct ReadCase {
    const char* what;
    CommTimeouts timeouts;
    uint32_t count;
    std::vector<int64_t> arrivals;
    int64_t endedAt;
    uint32_t bytes;
};

TEST(SerialReadTiming, EndsAtTheCountTheGapOrTheOverallLimit) {
    const ReadCase cases[] = {
        {"five bytes in time", normalSet, 5, {40 * ms, 48 * ms, 56 * ms, 64 * ms, 72 * ms}, 72 * ms, 5},
        {"nothing comes: 500 x 5 + 500 ms", normalSet, 5, {}, 3000 * ms, 0},
        {"no gap limit before the first byte", normalSet, 5, {2900 * ms}, 3000 * ms, 1},
        {"gap over 500 ms ends the read", normalSet, 5, {100 * ms, 200 * ms, 800 * ms}, 700 * ms, 2},
        {"gap of 499 ms is no end", normalSet, 5, {100 * ms, 599 * ms, 600 * ms, 601 * ms, 602 * ms}, 602 * ms, 5},
        {"overall limit ends a slow trickle",
         normalSet,
         5,
         {1100 * ms, 1599 * ms, 2098 * ms, 2597 * ms, 3096 * ms},
         3000 * ms,
         4},
        {"purge read of an empty input: 11 ms", purgeSet, 1, {}, 11 * ms, 0},
        {"purge read takes a waiting byte at once", purgeSet, 1, {0}, 0, 1},
        {"purge read takes a byte within 11 ms", purgeSet, 1, {9 * ms}, 9 * ms, 1},
        {"purge read misses a byte after 11 ms", purgeSet, 1, {12 * ms}, 11 * ms, 0},
        {"interval only: counts once the first byte came", {100, 0, 0, 0, 0}, 3, {5000 * ms, 5050 * ms}, 5150 * ms, 2},
    };
    for (const ReadCase& c : cases) {
        ReadOutcome outcome = simulateRead(c.timeouts, c.count, c.arrivals);
        EXPECT_EQ(outcome.endedAt, c.endedAt) << c.what;
        EXPECT_EQ(outcome.bytes, c.bytes) << c.what;
    }
}

TEST(SerialReadTiming, WaitsTheTimeLeftToTheNearestLimit) {
    // After a byte at 2.8 s the overall limit (3 s) comes before the gap limit (3.3 s).
    ReadStep step = nextReadStep(normalSet, 5, {0, 2800 * ms, 2}, 2900 * ms);
    EXPECT_FALSE(step.stop);
    EXPECT_FALSE(step.waitWithoutLimit);
    EXPECT_EQ(step.waitMicros, 100 * ms);
    // After a byte at 1 s the gap limit (1.5 s) comes first.
    step = nextReadStep(normalSet, 5, {0, 1000 * ms, 1}, 1200 * ms);
    EXPECT_EQ(step.waitMicros, 300 * ms);
}

TEST(SerialReadTiming, NoLimitsMeansWaitForTheNextByte) {
    ReadStep step = nextReadStep({0, 0, 0, 0, 0}, 5, {0, 0, 0}, 99999 * ms);
    EXPECT_FALSE(step.stop);
    EXPECT_TRUE(step.waitWithoutLimit);
}

TEST(SerialWriteTiming, LimitsAndLineTime) {
    EXPECT_EQ(writeLimitMicros(normalSet, 7), 13500 * ms);  // a read command: 500 x 7 + 10000 ms
    EXPECT_EQ(writeLimitMicros(purgeSet, 1), 11 * ms);
    EXPECT_LT(writeLimitMicros({0, 0, 0, 0, 0}, 7), 0);
    EXPECT_EQ(lineTimeMicros(12, 1200), 100 * ms);  // 10 bits a character
    EXPECT_EQ(lineTimeMicros(7, 1200), 58334);      // rounded up
}

TEST(SerialWriteTiming, PollWaitsAreRoundedUpToWholeMilliseconds) {
    const struct {
        int64_t micros;
        int millis;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {1000, 1}, {1001, 2}, {3000 * ms, 3000}};
    for (const auto& c : cases) {
        EXPECT_EQ(pollMilliseconds(c.micros), c.millis) << c.micros;
    }
}

}  // namespace
