// The COM1 link against a scripted chip: what goes out in which sends, how the
// status register is polled, how replies are collected and converted.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>
#include "dos/com_link.h"

namespace {

using namespace platform;
using namespace dos;

// A character that shows as ready after `emptyReads` status reads that find nothing.
struct Arrival {
    int emptyReads;
    uint8_t byte;
};

struct ScriptedChip {
    std::deque<Arrival> waiting;
    std::deque<std::string> replies;  // one per read command, queued at its carriage return
    int readsPerCharacter = 3;
    std::vector<std::string> sends;
    std::vector<std::string> calls;
    bool sendsFail = false;
    long statusReads = 0;
    long bufferReads = 0;
    long statusReadsAtLastSend = 0;
    std::vector<long> statusReadsAtSends;
    bool answersLoneCr = false;  // with CR LF ">", after whatever still waits
    uint8_t receiveBuffer = 0;
} chip;

void queueReply(const std::string& text) {
    for (char c : text) {
        chip.waiting.push_back(Arrival{chip.readsPerCharacter, static_cast<uint8_t>(c)});
    }
}

bool writeDevice(const char* bytes, size_t count) {
    if (chip.sendsFail) {
        return false;
    }
    chip.sends.emplace_back(bytes, count);
    chip.statusReadsAtLastSend = chip.statusReads;
    chip.statusReadsAtSends.push_back(chip.statusReads);
    size_t n = chip.sends.size();
    bool endsReadCommand = n >= 2 && chip.sends[n - 1] == "\r" && chip.sends[n - 2][0] == 'R';
    bool loneCr = chip.sends[n - 1] == "\r" && (n == 1 || chip.sends[n - 2] == "\r");
    if (endsReadCommand && !chip.replies.empty()) {
        queueReply(chip.replies.front());
        chip.replies.pop_front();
    }
    if (loneCr && chip.answersLoneCr) {
        queueReply("\r\n>");
    }
    return true;
}

uint8_t inPort(uint16_t port) {
    bool ready = !chip.waiting.empty() && chip.waiting.front().emptyReads == 0;
    if (port == lineStatusPort) {
        ++chip.statusReads;
        if (!ready && !chip.waiting.empty()) {
            --chip.waiting.front().emptyReads;
        }
        return ready ? dataReadyBit : 0;
    }
    ++chip.bufferReads;
    if (ready) {
        chip.receiveBuffer = chip.waiting.front().byte;
        chip.waiting.pop_front();
    }
    return chip.receiveBuffer;
}

ComHardware scriptedHardware() {
    return ComHardware{
        [] { chip.calls.push_back("swap"); },
        [] { chip.calls.push_back("mode"); },
        [] {
            chip.calls.push_back("create com1");
            return true;
        },
        [] {
            chip.calls.push_back("close");
            return true;
        },
        writeDevice,
        inPort,
        [] { return "/dev/scripted"; },
        [] { return "scripted failure"; },
    };
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        chip = ScriptedChip{};
        useComHardware(scriptedHardware());
    }
};

constexpr long timeoutReads = receivePollLimit + 1;

TEST_F(LinkTest, OpenLinkRunsModeBetweenTheVectorSwapsThenCreatesCom1) {
    EXPECT_TRUE(openLink());
    closeLink();
    EXPECT_EQ(chip.calls, (std::vector<std::string>{"swap", "mode", "swap", "create com1", "close"}));
}

// Only a number that fits a slot, closed by two characters that are no value
// characters, is a value; everything
// else is a read error, among it the out-of-step windows that a late reply
// tail or noise ahead of a reply make.
TEST_F(LinkTest, ReplyTextsConvertByTheDosRules) {
    struct Case {
        const char* reply;
        int32_t number;
        bool holdsValue;
    };
    const Case cases[] = {
        {"00123\r\n", 123, true},
        {"  123\r\n", 123, true},
        {"$00FF\r\n", 255, true},
        {"+0042\r\n", 42, true},
        {"65535\r\n", 65535, true},
        {"    0\r\n", 0, true},
        {"123  \r\n", 0, false},
        {"abcde\r\n", 0, false},
        {"12a45\r\n", 0, false},
        {"x  12\r\n", 0, false},
        {"     \r\n", 0, false},
        {"65536\r\n", 65536, false},
        {"-0001\r\n", -1, false},
        // Out of step: noise ahead of "  123" CR LF, or the tail "280" CR LF and the next reply.
        {"   12"
         "3\r",
         12, false},
        {"280\r\n"
         "  ",
         0, false},
        // Controllers that close their replies otherwise; a value character there.
        {"  123\n\r", 123, true},
        {"  123\r>", 123, true},
        // The first seven of "123456", "  1233" (a doubled digit), "   550" (a doubled blank), then CR LF.
        {"123456\r", 12345, false},
        {"  1233\r", 123, false},
        {"   550\r", 55, false},
        // Blanks there are no value characters.
        {"  123"
         "  ",
         123, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        chip.replies.push_back(c.reply);
        comLink.errorFlag = false;
        SlotReply reply = readSlot(7);
        EXPECT_EQ(reply.number, c.number);
        EXPECT_EQ(reply.holdsValue, c.holdsValue);
        EXPECT_EQ(comLink.errorFlag, !c.holdsValue);
        EXPECT_EQ(std::string(comLink.replyText, replyLength), std::string(c.reply, replyLength));
        EXPECT_TRUE(chip.waiting.empty()) << "all seven reply characters are taken";
    }
}

TEST_F(LinkTest, SilentControllerCostsSevenFullTimeouts) {
    SlotReply reply = readSlot(12);
    EXPECT_EQ(reply.number, 0);
    EXPECT_TRUE(comLink.errorFlag);
    // The failed read ends with the lone CR that takes a late reply.
    EXPECT_EQ(chip.sends, (std::vector<std::string>{"R12", "\r", "\r"}));
    EXPECT_EQ(chip.statusReadsAtSends[2], 7 * timeoutReads);
    EXPECT_EQ(chip.bufferReads, 10) << "only the drains read the receive buffer";
}

TEST_F(LinkTest, ThreeCharactersThenSilenceLeaveZerosInTheReply) {
    chip.replies.push_back("123");
    SlotReply reply = readSlot(3);
    EXPECT_EQ(std::string(comLink.replyText, replyLength), std::string("123\0\0", 5));
    EXPECT_EQ(reply.number, 0);
    EXPECT_FALSE(reply.holdsValue);
    EXPECT_TRUE(comLink.errorFlag);
    ASSERT_EQ(chip.sends.size(), 3u);
    EXPECT_EQ(chip.statusReadsAtSends[2], 3 * (chip.readsPerCharacter + 1) + 4 * timeoutReads);
}

TEST_F(LinkTest, ReceiveTakesACharacterUpToTheLastPollAndNoLater) {
    chip.waiting.push_back(Arrival{receivePollLimit, 'A'});
    EXPECT_EQ(receiveChar(), 'A');
    EXPECT_FALSE(comLink.errorFlag);

    chip.waiting.push_back(Arrival{receivePollLimit + 1, 'B'});
    EXPECT_EQ(receiveChar(), 0);
    EXPECT_TRUE(comLink.errorFlag);
    EXPECT_EQ(receiveChar(), 'B') << "the late character stays in the chip";
    EXPECT_TRUE(comLink.errorFlag) << "a character received does not clear the flag";
}

TEST_F(LinkTest, DrainMakesFiveBufferReadsWhetherOrNotAnythingWaits) {
    drainReceiver();
    EXPECT_EQ(chip.bufferReads, 5);
    EXPECT_EQ(chip.statusReads, 0);

    for (char c : std::string("\r\n\r\n\r\n\r")) {
        chip.waiting.push_back(Arrival{0, static_cast<uint8_t>(c)});
    }
    drainReceiver();
    EXPECT_EQ(chip.bufferReads, 10);
    EXPECT_EQ(chip.waiting.size(), 2u);
}

TEST_F(LinkTest, DrainRemovesTheWriteAcknowledgementBeforeARead) {
    chip.waiting.push_back(Arrival{0, '\r'});
    chip.waiting.push_back(Arrival{0, '\n'});
    chip.replies.push_back("00042\r\n");
    EXPECT_EQ(readSlot(1).number, 42);
    EXPECT_FALSE(comLink.errorFlag);
}

TEST_F(LinkTest, EachCommandGoesOutInTwoSends) {
    for (int i = 0; i < 3; ++i) {
        chip.replies.push_back("    1\r\n");
    }
    readSlot(0);
    readSlot(5);
    readSlot(63);
    writeSlot(5, 123);
    writeSlot(63, 65535);
    writeSlot(0, 0);
    EXPECT_EQ(chip.sends, (std::vector<std::string>{"R0", "\r", "R5", "\r", "R63", "\r", "W5 123", "\r", "W63 65535",
                                                    "\r", "W0 0", "\r"}));
}

TEST_F(LinkTest, WriteSlotReceivesNothingAndLeavesErrorFlagAlone) {
    writeSlot(9, 300);
    EXPECT_FALSE(comLink.errorFlag);
    comLink.errorFlag = true;
    writeSlot(9, 300);
    EXPECT_TRUE(comLink.errorFlag);
    EXPECT_EQ(chip.statusReads, 0);
    EXPECT_EQ(chip.bufferReads, 10);
}

TEST_F(LinkTest, FailedSendStopsTheSlotOperationAndIsToldBySendFailed) {
    chip.sendsFail = true;
    readSlot(4);
    EXPECT_TRUE(comLink.sendFailed);
    EXPECT_EQ(chip.statusReads, 0) << "no reply is waited for after a failed send";
    writeSlot(4, 1);
    EXPECT_TRUE(comLink.sendFailed);

    chip.sendsFail = false;
    chip.replies.push_back("00001\r\n");
    EXPECT_EQ(readSlot(4).number, 1);
    EXPECT_FALSE(comLink.sendFailed);
}

// The controller's CR LF answer to the last write reaches the chip only after
// the drain of the read that follows (the device write returned before the
// characters were on the line): it is let pass before the read command goes out.
TEST_F(LinkTest, ALateAnswerToTheLastWriteStaysOutOfTheNextReply) {
    writeSlot(63, 65535);
    chip.waiting.push_back(Arrival{2000, '\r'});
    chip.waiting.push_back(Arrival{chip.readsPerCharacter, '\n'});
    chip.replies.push_back("00042\r\n");
    EXPECT_EQ(readSlot(0).number, 42);
    EXPECT_FALSE(comLink.errorFlag);
    long quietFrom = 2000 + 1 + chip.readsPerCharacter + 1;
    EXPECT_EQ(chip.statusReadsAtLastSend, quietFrom + quietLineReads);

    // Only the first read after a write waits for the line to go quiet.
    chip.replies.push_back("00043\r\n");
    long before = chip.statusReads;
    EXPECT_EQ(readSlot(1).number, 43);
    EXPECT_EQ(chip.statusReadsAtLastSend, before);
}

TEST_F(LinkTest, ALineThatNeverGoesQuietHoldsTheReadOnlyUpToTheBound) {
    writeSlot(5, 1);
    for (int i = 0; i < settleReadLimit / 100 + 10; ++i) {
        chip.waiting.push_back(Arrival{99, 'x'});
    }
    readSlot(5);
    ASSERT_GE(chip.sends.size(), 3u);
    EXPECT_EQ(chip.sends[2], "R5");
    EXPECT_EQ(chip.statusReadsAtSends[2], settleReadLimit);
}

// A reply that comes after its read gave up is taken by the lone CR that the
// failed read ends with, before any later read: R again gets its own values.
TEST_F(LinkTest, AReplyLaterThanItsReadReachesNoLaterRead) {
    chip.answersLoneCr = true;
    chip.waiting.push_back(Arrival{8 * receivePollLimit, ' '});
    queueReply("  33\r\n");
    readSlot(3);
    EXPECT_TRUE(comLink.errorFlag);
    EXPECT_EQ(chip.sends.back(), "\r");
    comLink.errorFlag = false;
    chip.replies.push_back("   44\r\n");
    EXPECT_EQ(readSlot(4).number, 44);
    EXPECT_FALSE(comLink.errorFlag);
}

// A controller that answers its writes late (up to 300 ms, here the reads of
// 0.3 s between the answers of the last writes) still gets a read whose reply
// none of them lands in.
TEST_F(LinkTest, ATrailingRunOfLateWriteAnswersStaysOutOfTheNextReply) {
    writeSlot(62, 1);
    writeSlot(63, 2);
    const long apart = receivePollLimit * 3 / 2;
    for (int answer = 0; answer < 3; ++answer) {
        chip.waiting.push_back(Arrival{apart, '\r'});
        chip.waiting.push_back(Arrival{chip.readsPerCharacter, '\n'});
    }
    chip.replies.push_back("00042\r\n");
    EXPECT_EQ(readSlot(0).number, 42);
    EXPECT_FALSE(comLink.errorFlag);
}

}  // namespace
