/*
 * Feeds received bytes one at a time to a LineAssembler and checks which commands come out. The
 * table holds single lines, each of which must give exactly one command, be it a read, a write, a
 * lone CR or garbage. The tests after it send several lines through one assembler, to show that
 * line ends, overlong input and noise do not spill over into the next command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "sim/wire_command.h"

using namespace sim;

namespace {

// Address and value are compared only for the kinds that carry them: both for a write, the address
// for a read. Elsewhere the zeros are fillers.
struct LineCase {
    const char* bytes;  // as received, terminator included
    CommandKind kind;
    int address;
    int32_t value;
};

// Feeds all bytes and gives the commands they make, in order.
std::vector<Command> commandsOf(const std::string& bytes) {
    // A new assembler for each call, so no half line or remembered CR carries over from an earlier
    // case.
    LineAssembler assembler;
    std::vector<Command> commands;
    for (char byte : bytes) {
        // The cast keeps bytes from 0x80 up positive where char is signed. None means that this
        // byte completed no command.
        Command command = feedCommandByte(assembler, static_cast<unsigned char>(byte));
        if (command.kind != CommandKind::None)
            commands.push_back(command);
    }
    return commands;
}

const LineCase lineCases[] = {
    // the console program: "R%05d" CR, "W%2d %5d" LF
    {"R00012\r", CommandKind::Read, 12, 0},
    {"R00000\r", CommandKind::Read, 0, 0},
    {"R00063\r", CommandKind::Read, 63, 0},
    {"W 5   123\n", CommandKind::Write, 5, 123},
    {"W63 65535\n", CommandKind::Write, 63, 65535},
    {"W 0     0\n", CommandKind::Write, 0, 0},
    {"W 7    -1\n", CommandKind::Write, 7, -1},
    {"W 7 -12345\n", CommandKind::Write, 7, -12345},
    // the DOS program: no leading zeros, CR
    {"R12\r", CommandKind::Read, 12, 0},
    {"W5 123\r", CommandKind::Write, 5, 123},
    {"W63 0\r", CommandKind::Write, 63, 0},
    // other forms a peer may send
    {"R 12\r", CommandKind::Read, 12, 0},
    {"R  7\n", CommandKind::Read, 7, 0},
    {"R12  \r", CommandKind::Read, 12, 0},
    {"W05 +42\r", CommandKind::Write, 5, 42},
    {"W 5 00123\r", CommandKind::Write, 5, 123},
    {"R64\r", CommandKind::Read, 64, 0},  // parsed; the controller refuses it
    {"\r", CommandKind::LoneCr, 0, 0},
    // garbage
    {"\n", CommandKind::Garbage, 0, 0},
    {"R\r", CommandKind::Garbage, 0, 0},
    {"r12\r", CommandKind::Garbage, 0, 0},
    {"R1x\r", CommandKind::Garbage, 0, 0},
    {"R-1\r", CommandKind::Garbage, 0, 0},
    {"W5\r", CommandKind::Garbage, 0, 0},
    {"W5 \r", CommandKind::Garbage, 0, 0},
    {"W5123\r", CommandKind::Garbage, 0, 0},  // no blank between address and value
    {"W5 12 3\r", CommandKind::Garbage, 0, 0},
    {"W5 -\r", CommandKind::Garbage, 0, 0},
    {"W5 99999999999\r", CommandKind::Garbage, 0, 0},
    {"X12\r", CommandKind::Garbage, 0, 0},
    {" R12\r", CommandKind::Garbage, 0, 0},
};

TEST(WireCommand, EveryFormParsesToItsCommand) {
    for (const LineCase& c : lineCases) {
        std::vector<Command> commands = commandsOf(c.bytes);
        // PrintToString() escapes control characters, so a failure message shows which terminator
        // the line had.
        SCOPED_TRACE(std::string("line ") + testing::PrintToString(std::string(c.bytes)));
        // Stops here if the count is wrong, since commands[0] may not exist.
        ASSERT_EQ(commands.size(), 1u);
        const Command& command = commands[0];
        EXPECT_EQ(command.kind, c.kind);
        if (c.kind == CommandKind::Read || c.kind == CommandKind::Write) {
            EXPECT_EQ(command.address, c.address);
        }
        if (c.kind == CommandKind::Write) {
            EXPECT_EQ(command.value, c.value);
        }
    }
}

// A CR completes a command at once, without waiting to see whether an LF follows. The assembler
// therefore has to remember the CR and swallow an LF right after it, while an LF with no CR before
// it ends a line itself.
TEST(WireCommand, LineFeedAfterCarriageReturnBelongsToIt) {
    EXPECT_EQ(commandsOf("R12\r\n").size(), 1u);
    EXPECT_EQ(commandsOf("\r\n\r\n").size(), 2u);  // two prompts, no garbage for the LFs
    EXPECT_EQ(commandsOf("\n\n").size(), 2u);      // lone LFs are lines of their own
}

TEST(WireCommand, CommandsFollowOneAnotherWithoutPause) {
    // Mixes both terminators: the byte after an LF or a CR already belongs to the next command and
    // must not be lost.
    std::vector<Command> commands = commandsOf("W 5   123\nR00005\rR5\r");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].kind, CommandKind::Write);
    EXPECT_EQ(commands[1].kind, CommandKind::Read);
    EXPECT_EQ(commands[2].address, 5);
}

// All 200 characters up to the CR make one garbage command, not one for each filled buffer, and
// the rest of the long line must not leak into "R3".
TEST(WireCommand, OverlongLineIsGarbageAndTheNextLineStandsAlone) {
    std::vector<Command> commands = commandsOf(std::string(200, '7') + "\rR3\r");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, CommandKind::Garbage);
    EXPECT_EQ(commands[1].kind, CommandKind::Read);
    EXPECT_EQ(commands[1].address, 3);
}

TEST(WireCommand, NoiseBeforeACommandSpoilsOnlyItsOwnLine) {
    // The length is given because the noise contains a zero byte, at which a string built from the
    // pointer alone would end.
    std::vector<Command> commands = commandsOf(std::string("\xff\x00#", 3) + "\rR1\r");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, CommandKind::Garbage);
    EXPECT_EQ(commands[1].kind, CommandKind::Read);
}

}  // namespace
