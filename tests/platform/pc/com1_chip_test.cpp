// The COM1 chip model on a fake clock: one receive register, bytes at the
// line's pace, overruns, the drain and replies polled for.
#include <gtest/gtest.h>

#include <string>
#include "platform/pc/com1_chip.h"

using namespace platform;

namespace {

constexpr int64_t ms = 1000000;
constexpr int64_t busReadNs = 4000;  // one status read on the PC, about
constexpr int64_t lookNs = 20000;    // how often the stand-in looks at its descriptor
const int64_t characterNs = com1CharacterNs(1200);

void handOverText(Com1Chip& chip, int64_t atNs, const std::string& text) {
    handOver(chip, atNs, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// What the program's receive does: status reads until data ready, then the
// register; a 0 after `limit` empty reads. Advances the clock as it goes.
std::string pollCharacters(Com1Chip& chip, int64_t& nowNs, int count, int limit = 50000) {
    std::string received;
    for (int i = 0; i < count; ++i) {
        int empty = 0;
        while (!(readCom1LineStatus(chip, nowNs) & dataReadyBit) && ++empty <= limit) {
            nowNs += busReadNs;
        }
        received += empty > limit ? '\0' : static_cast<char>(readCom1ReceiveBuffer(chip, nowNs));
        nowNs += busReadNs;
    }
    return received;
}

void drain(Com1Chip& chip, int64_t nowNs) {
    for (int i = 0; i < 5; ++i) {
        readCom1ReceiveBuffer(chip, nowNs);
    }
}

class ChipTest : public ::testing::Test {
protected:
    Com1Chip chip;
    void SetUp() override { startCom1Chip(chip, characterNs, 0); }
};

TEST_F(ChipTest, CharacterTimeIsTenBitsAtTheBaudRate) {
    EXPECT_EQ(characterNs, 8333333);
    EXPECT_EQ(com1CharacterNs(9600), 1041666);
}

TEST_F(ChipTest, BurstWhileNobodyLooksLeavesOnlyItsLastByteForTheDrain) {
    noArrivalBefore(chip, 300 * ms);                     // the last look before the key wait
    handOverText(chip, 3000 * ms, "KT7 ready v1.23\n");  // found when the next command starts
    EXPECT_EQ(readCom1LineStatus(chip, 3000 * ms), com1TransmitterIdle | dataReadyBit | com1Overrun);
    EXPECT_EQ(chip.bytesLost, 15u);
    drain(chip, 3000 * ms);
    EXPECT_EQ(readCom1LineStatus(chip, 3000 * ms + busReadNs), com1TransmitterIdle);

    noArrivalBefore(chip, 3025 * ms);  // the program polls for the reply
    handOverText(chip, 3026 * ms, "00200\r\n");
    int64_t now = 3026 * ms;
    EXPECT_EQ(pollCharacters(chip, now, 7), "00200\r\n");
}

TEST_F(ChipTest, AByteNotReadInTimeIsOverwrittenAndTheStatusTellsOnce) {
    noArrivalBefore(chip, 10 * ms);
    handOverText(chip, 10 * ms, "ab");
    EXPECT_EQ(readCom1LineStatus(chip, 10 * ms), com1TransmitterIdle | dataReadyBit);
    EXPECT_EQ(readCom1LineStatus(chip, 10 * ms + characterNs), com1TransmitterIdle | dataReadyBit | com1Overrun);
    EXPECT_EQ(readCom1LineStatus(chip, 10 * ms + characterNs), com1TransmitterIdle | dataReadyBit);
    EXPECT_EQ(readCom1ReceiveBuffer(chip, 10 * ms + characterNs), 'b');
    EXPECT_EQ(readCom1LineStatus(chip, 11 * ms + characterNs), com1TransmitterIdle);
    EXPECT_EQ(readCom1ReceiveBuffer(chip, 11 * ms + characterNs), 'b') << "the register keeps its last byte";
}

TEST_F(ChipTest, DrainTakesTheOneByteThereAndNothingThatIsStillOnTheLine) {
    noArrivalBefore(chip, 10 * ms);
    handOverText(chip, 10 * ms, "\r\n");
    drain(chip, 10 * ms);
    EXPECT_EQ(readCom1LineStatus(chip, 10 * ms), com1TransmitterIdle) << "the line feed is still coming";
    EXPECT_EQ(readCom1LineStatus(chip, 10 * ms + characterNs), com1TransmitterIdle | dataReadyBit);
    EXPECT_EQ(readCom1ReceiveBuffer(chip, 10 * ms + characterNs), '\n');
}

// The same seven characters, however the OS hands them over, reach a program
// that polls for them one after another, each a character time after the last.
TEST_F(ChipTest, ReplyPolledInTimeArrivesWholeHoweverTheOsDeliversIt) {
    struct Delivery {
        const char* name;
        int piece;  // characters per hand-over
    };
    for (Delivery delivery : {Delivery{"one by one at the line's pace", 1}, Delivery{"all at once", 7},
                              Delivery{"in pieces of three", 3}}) {
        SCOPED_TRACE(delivery.name);
        startCom1Chip(chip, characterNs, 0);
        const std::string reply = "  123\r\n";
        int64_t sendEnd = 25 * ms;
        int64_t now = sendEnd;
        std::string received;
        int64_t firstReady = -1;
        for (size_t at = 0; at < reply.size(); at += delivery.piece) {
            int64_t handedNs = sendEnd + static_cast<int64_t>(at) * characterNs;
            handedNs = handedNs > now ? handedNs : now;
            noArrivalBefore(chip, handedNs - lookNs);  // the program's last look found nothing
            handOverText(chip, handedNs, reply.substr(at, delivery.piece));
            received += pollCharacters(chip, now, static_cast<int>(reply.substr(at, delivery.piece).size()));
            if (firstReady < 0) {
                firstReady = now;
            }
        }
        EXPECT_EQ(received, reply);
        EXPECT_EQ(chip.bytesLost, 0u);
        EXPECT_LT(now - sendEnd, 7 * characterNs + 2 * ms) << "at the line's pace, no faster and no slower";
        EXPECT_GT(now - sendEnd, 6 * characterNs - ms);
    }
}

// What came in since the last look that found nothing, while the program
// looked elsewhere, has come and gone by the next look; found as the program
// polls, it passes byte by byte. (After a send the stand-in tells the chip
// that nothing came before the send's end, so a reply that came during the
// send passes byte by byte too.)
TEST_F(ChipTest, WhatCameWhileTheProgramLookedElsewhereHasComeAndGoneByTheNextLook) {
    noArrivalBefore(chip, 100 * ms);  // the look as the send starts
    int64_t afterSend = 100 * ms + characterNs;
    handOverText(chip, afterSend + lookNs, "\r\n");
    drain(chip, afterSend + lookNs);
    EXPECT_EQ(readCom1LineStatus(chip, afterSend + lookNs) & dataReadyBit, 0) << "nothing left for the reply";
    EXPECT_EQ(readCom1ReceiveBuffer(chip, afterSend + lookNs), '\n');

    noArrivalBefore(chip, 200 * ms);  // a look as the program polls
    handOverText(chip, 200 * ms + lookNs, "\r\n");
    int64_t now = 200 * ms + lookNs;
    EXPECT_EQ(pollCharacters(chip, now, 2), "\r\n");
}

TEST_F(ChipTest, SilenceTimesOutAndALateByteIsStillTakenAfterwards) {
    int64_t now = 0;
    EXPECT_EQ(pollCharacters(chip, now, 1), std::string(1, '\0'));
    EXPECT_GE(now, 200 * ms);
    handOverText(chip, now, "5");
    EXPECT_EQ(pollCharacters(chip, now, 1), "5");
}

TEST_F(ChipTest, WhatDoesNotFitWaitsInTheOs) {
    std::string flood(com1PendingCapacity + 10, 'n');
    EXPECT_EQ(com1Room(chip), com1PendingCapacity);
    handOverText(chip, 0, flood);
    EXPECT_EQ(com1Room(chip), 0u);
    readCom1LineStatus(chip, static_cast<int64_t>(com1PendingCapacity) * characterNs);
    EXPECT_EQ(com1Room(chip), com1PendingCapacity);
}

}  // namespace
