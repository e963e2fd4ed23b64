// The bytes of the slot commands as they go on the line.
#include "link/slot_commands.h"

#include <gtest/gtest.h>

#include <string>

using namespace serial_link;

namespace {

// Formats commands into a commandSize buffer and compares just as many bytes as the returned
// length gives, so a wrong count fails like a wrong byte.
TEST(SlotCommandBytes, ReadCommandIsSevenBytesEndingInCr) {
    const struct {
        int address;
        const char* bytes;
    } cases[] = {{0, "R00000\r"}, {12, "R00012\r"}, {63, "R00063\r"}};
    for (const auto& c : cases) {
        char command[commandSize];
        int length = formatReadCommand(command, c.address);
        EXPECT_EQ(std::string(command, size_t(length)), c.bytes);
        EXPECT_EQ(length, readCommandLength);
    }
}

// The address takes two places and the value at least five, so 5 and 123 give ten bytes.
// 2147483647 needs ten places and makes it fifteen, so a sender must go by the returned length.
TEST(SlotCommandBytes, WriteCommandEndsInLfAndGrowsWithWideValues) {
    const struct {
        int address;
        int32_t value;
        const char* bytes;
    } cases[] = {
        {5, 123, "W 5   123\n"}, {63, 65535, "W63 65535\n"},  {0, 0, "W 0     0\n"},
        {7, -1, "W 7    -1\n"},  {1, -12345, "W 1 -12345\n"}, {2, 2147483647, "W 2 2147483647\n"},
    };
    for (const auto& c : cases) {
        char command[commandSize];
        int length = formatWriteCommand(command, c.address, c.value);
        EXPECT_EQ(std::string(command, size_t(length)), c.bytes);
    }
}

}  // namespace
