// The scripted serial backend keeps the real ports' rules: reads end by the
// comm timeouts on its made-up clock, a write takes its time on the line and
// brings the scripted answer, the line opens for one port at a time.
#include "platform/serial/serial_scripted.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

constexpr CommTimeouts normalSet = {500, 500, 500, 500, 10000};
constexpr CommTimeouts purgeSet = {10, 1, 10, 1, 10};
constexpr int64_t ms = 1000;

class ScriptedSerial : public ::testing::Test {
protected:
    void SetUp() override {
        resetScriptedLine();
        openSerialPort(port, "any");
        ASSERT_NE(port.handle, invalidSerialHandle);
        setSerialTimeouts(port, normalSet);
    }
    std::string read(uint32_t count) {
        char bytes[64] = {};
        uint32_t got = 99;
        EXPECT_TRUE(readSerial(port, bytes, count, &got));
        return std::string(bytes, got);
    }
    void write(const char* text) {
        uint32_t written = 0;
        ASSERT_TRUE(writeSerial(port, text, uint32_t(std::string(text).size()), &written));
    }
    SerialPort port;
};

TEST_F(ScriptedSerial, ReadsEndByTheTimeoutsOnTheMadeUpClock) {
    EXPECT_EQ(read(5), "");
    EXPECT_EQ(scriptedLine().nowMicros, 3000 * ms);

    queueReply("  1", 0);
    write("R1\r");  // 3 characters at 1200 baud: 25 ms
    int64_t written = scriptedLine().nowMicros;
    EXPECT_EQ(written, 3025 * ms);
    EXPECT_EQ(read(5), "  1");
    EXPECT_EQ(scriptedLine().nowMicros, written + 25 * ms + 500 * ms);  // last byte, then the gap limit

    setSerialTimeouts(port, purgeSet);
    queueInput("x");
    EXPECT_EQ(read(1), "x");
    EXPECT_EQ(read(1), "");
    EXPECT_EQ(scriptedLine().nowMicros, written + 525 * ms + 11 * ms);
}

TEST_F(ScriptedSerial, BabbleNeverEndsAndEndlessReadsAreRefused) {
    startBabble(2 * ms, '~');
    setSerialTimeouts(port, purgeSet);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(read(1), "~");
    }
    setSerialTimeouts(port, {0, 0, 0, 0, 0});
    scriptedLine().babbleEveryMicros = 0;
    char byte;
    uint32_t got = 0;
    EXPECT_FALSE(readSerial(port, &byte, 1, &got));
    EXPECT_EQ(scriptedLine().endlessReads, 1u);
}

TEST_F(ScriptedSerial, OneOpenAtATimeAndNothingAfterClose) {
    SerialPort second;
    openSerialPort(second, "any");
    EXPECT_EQ(second.handle, invalidSerialHandle);
    EXPECT_TRUE(closeSerialPort(port));
    EXPECT_FALSE(closeSerialPort(port));
    uint32_t count = 7;
    EXPECT_FALSE(writeSerial(port, "x", 1, &count));
    EXPECT_EQ(count, 0u);
    scriptedLine().openFails = true;
    openSerialPort(second, "any");
    EXPECT_EQ(second.handle, invalidSerialHandle);
}

}  // namespace
