/*
 * Drives a simulated controller over a fake serial line and checks both the characters it sends
 * and the moment each one arrives. Time is simulated: a test queues commands with a send time,
 * runs the line up to a later time, then compares the collected text and the arrival times in
 * nanoseconds. A line without a baud rate answers at once, which suits tests of the reply text; at
 * 1200 baud commands and replies take up character times. A fault plan handed to the line makes
 * the controller misbehave in a chosen way, or at random from a seed.
 */
#include <gtest/gtest.h>

#include "sim_test_support.h"

using namespace sim;

namespace {

// --- reply shapes (unpaced) -------------------------------------------------

TEST(ControllerReplies, ReadGivesSevenCharactersRightAligned) {
    // The value is right-aligned in five characters and followed by CR LF, which makes seven:
    // three spaces, 20, CR, LF.
    FakeLine line;
    line.send("R00012\r", 0);
    line.runUntil(ms(1));
    EXPECT_EQ(line.text(), "   20\r\n");  // factory acceleration of motor 1
    // The line keeps collecting what it receives, so the text is cleared before the next reply is
    // compared.
    line.clearSent();
    // The address may also come without its leading zeros.
    line.send("R2\r", ms(2));
    line.runUntil(ms(3));
    EXPECT_EQ(line.text(), "  144\r\n");
}

TEST(ControllerReplies, PromptAndWriteAcknowledgement) {
    FakeLine line;
    line.send("\r", 0);
    line.runUntil(ms(1));
    EXPECT_EQ(line.text(), "\r\n>");
    line.clearSent();
    // A write is ended by LF here, and the padding spaces around its numbers are skipped. It is
    // acknowledged with CR LF alone, without the prompt character that a bare CR brings.
    line.send("W 5   123\n", ms(2));
    line.runUntil(ms(3));
    EXPECT_EQ(line.text(), "\r\n");
    EXPECT_EQ(line.controller.memory[5], 123);
    EXPECT_TRUE(line.controller.stored);
}

TEST(ControllerReplies, WrittenValueReadsBackInEitherEncoding) {
    struct Case {
        const char* write;
        const char* read;
        const char* reply;
    };
    // Addresses and values are tried with and without padding, and writes ended by LF or CR. A
    // value has five characters in the reply, sign included: -9999 just fits, while -12345 needs
    // six and comes back as five stars.
    const Case cases[] = {
        {"W 7    -1\n", "R00007\r", "   -1\r\n"}, {"W63 65535\n", "R63\r", "65535\r\n"},
        {"W5 0\r", "R 5\r", "    0\r\n"},         {"W 9 -9999\n", "R9\r", "-9999\r\n"},
        {"W 9 123456\n", "R9\r", "*****\r\n"},  // wider than the five characters
        {"W 9 -12345\n", "R9\r", "*****\r\n"},
    };
    for (const Case& c : cases) {
        FakeLine line;
        line.send(c.write, 0);
        line.send(c.read, ms(5));
        line.runUntil(ms(10));
        // The leading CR LF is the acknowledgement of the write; the reply to the read follows it.
        EXPECT_EQ(line.text(), std::string("\r\n") + c.reply) << c.write;
    }
}

TEST(ControllerReplies, UnknownAddressAndGarbageGetNoAnswer) {
    FakeLine line;
    // 64 is the first address past the last slot, 63. Everything goes out as one piece, so an
    // answer to any part of it, even a prompt for the stray line feeds, would show in the text.
    line.send("R64\rW64 1\rR99999\rRx\r\n\n", 0);
    line.runUntil(ms(50));
    EXPECT_EQ(line.text(), "");
    EXPECT_FALSE(line.controller.stored);
}

// --- pacing at 1200 baud ----------------------------------------------------

TEST(ControllerPacing, CommandIsTakenInAfterItsCharacterTimesThenOneCharacterPerTime) {
    FakeLine line(1200);
    line.send("R00012\r", 0);
    line.runUntil(ms(500));
    // Must hold before the loop reads seven entries. The command fills character times 1 to 7, so
    // the first reply character is complete at 8 and the last at 14.
    ASSERT_EQ(line.text(), "   20\r\n");
    // taken in once its 7th character has had its time on the line; each reply
    // character arrives when its own time on the line is over
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(line.sent[size_t(i)].atNs, (8 + i) * charTime1200) << i;
}

TEST(ControllerPacing, WriteAcknowledgementIsInBeforeTheProgramsWriteReturns) {
    FakeLine line(1200);
    line.send("W 5   123\n", 0);
    line.runUntil(ms(500));
    ASSERT_EQ(line.text(), "\r\n");
    // Both in one piece, as soon as the LF is in: when the program's write of
    // 10 character times returns, not before.
    EXPECT_EQ(line.sent[0].atNs, 10 * charTime1200);
    // The same time as the CR before it: the acknowledgement takes no character times, unlike a
    // read's reply or the prompt.
    EXPECT_EQ(line.sent[1].atNs, 10 * charTime1200);
}

TEST(ControllerPacing, BytesThatComeWhileTheLineIsBusyQueueBehind) {
    // The DOS program sends "R12" and, in a send of its own, the CR.
    FakeLine early(1200);
    early.send("R12", 0);
    early.send("\r", ms(1));  // still behind "12" on the line
    early.runUntil(ms(500));
    ASSERT_EQ(early.sent.size(), 7u);
    // The four characters go over the line back to back although they were sent in two pieces: the
    // command is in at 4, the first reply character at 5.
    EXPECT_EQ(early.sent[0].atNs, 5 * charTime1200);

    FakeLine late(1200);
    late.send("R12", 0);
    late.send("\r", ms(40));  // the line was idle: in a character time after it comes
    late.runUntil(ms(500));
    ASSERT_EQ(late.sent.size(), 7u);
    // The CR needs one character time from 40 ms on, and the first reply character one more. The
    // idle time before the CR earns no head start.
    EXPECT_EQ(late.sent[0].atNs, ms(40) + 2 * charTime1200);
}

TEST(ControllerPacing, SecondReplyWaitsForTheLine) {
    FakeLine line(1200);
    line.send("R1\rR2\r", 0);
    line.runUntil(ms(500));
    ASSERT_EQ(line.text(), "   50\r\n  144\r\n");
    // The first command is in after 3 character times, so its seven characters arrive at 4 to 10.
    // The second command is in at 6 and could be answered from 7 on, but it has to wait and
    // arrives at 11 to 17.
    EXPECT_EQ(line.sent[6].atNs, 10 * charTime1200);
    EXPECT_EQ(line.sent[7].atNs, 11 * charTime1200);  // not at 7: the first reply still held the line
    EXPECT_EQ(line.sent[13].atNs, 17 * charTime1200);
}

TEST(ControllerPacing, PromptCharactersArePaced) {
    FakeLine line(1200);
    line.send("\r", 0);
    line.runUntil(ms(500));
    ASSERT_EQ(line.text(), "\r\n>");
    // The CR itself takes the first character time, so the three characters of the prompt arrive
    // at 2, 3 and 4.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line.sent[size_t(i)].atNs, (i + 2) * charTime1200);
}

// --- faults ----------------------------------------------------------------

FaultPlan planWith(void (*set)(FaultPlan&)) {
    FaultPlan plan;
    set(plan);
    return plan;
}

TEST(ControllerFaults, ShapeOfTheReplies) {
    struct Case {
        const char* name;
        FaultPlan plan;
        const char* afterRead12;
        const char* afterWriteAndRead5;  // "W5 77" CR then "R5" CR
    };
    // A cut counts the characters of a read's reply that still go out: 3 leaves only the padding,
    // 7 is the whole reply. The write's CR LF is not cut, even at 0. The silent addresses are a
    // bit mask, so bit 12 mutes slot 12 and leaves slot 5 alone. Without storing, the write is
    // acknowledged but the old 25 is read back.
    const Case cases[] = {
        {"none", FaultPlan{}, "   20\r\n", "\r\n   77\r\n"},
        {"silent", planWith([](FaultPlan& p) { p.silent = true; }), "", ""},
        {"silent at 12", planWith([](FaultPlan& p) { p.silentAddresses = uint64_t{1} << 12; }), "", "\r\n   77\r\n"},
        {"cut 3", planWith([](FaultPlan& p) { p.cutAfter = 3; }), "   ", "\r\n   "},
        {"cut 0", planWith([](FaultPlan& p) { p.cutAfter = 0; }), "", "\r\n"},
        {"cut 7", planWith([](FaultPlan& p) { p.cutAfter = 7; }), "   20\r\n", "\r\n   77\r\n"},
        {"reply", planWith([](FaultPlan& p) {
             p.fixedReply = true;
             // Six bytes: the five characters and the terminating zero.
             std::memcpy(p.replyText, "12a45", 6);
         }),
         "12a45\r\n", "\r\n12a45\r\n"},
        {"no store", planWith([](FaultPlan& p) { p.noStore = true; }), "   20\r\n", "\r\n   25\r\n"},
    };
    for (const Case& c : cases) {
        FakeLine line(0, c.plan);
        line.send("R12\r", 0);
        line.runUntil(ms(100));
        EXPECT_EQ(line.text(), c.afterRead12) << c.name;
        line.clearSent();
        // The write and the read are sent apart, so the expected text is the acknowledgement
        // followed by the reply, each shaped by the same plan.
        line.send("W5 77\r", ms(200));
        line.send("R5\r", ms(300));
        line.runUntil(ms(400));
        EXPECT_EQ(line.text(), c.afterWriteAndRead5) << c.name;
    }
}

// Silence stops the answers, not the work: a program that gets no acknowledgement cannot conclude
// that its value was not stored.
TEST(ControllerFaults, SilentControllerStillStoresWhatItIsSent) {
    FakeLine line(0, planWith([](FaultPlan& p) { p.silent = true; }));
    line.send("W5 77\r", 0);
    line.runUntil(ms(10));
    EXPECT_EQ(line.controller.memory[5], 77);
}

TEST(ControllerFaults, GapAfterTheSecondCharacter) {
    FakeLine line(0, planWith([](FaultPlan& p) { p.gapMs = 600; }));
    line.send("R12\r", 0);
    line.runUntil(ms(2000));
    ASSERT_EQ(line.text(), "   20\r\n");
    // The gap falls between the second and third characters and comes once: the first two are
    // there at 0 and the rest together at 600 ms.
    EXPECT_EQ(line.sent[1].atNs, 0);
    EXPECT_EQ(line.sent[2].atNs, ms(600));
    EXPECT_EQ(line.sent[6].atNs, ms(600));

    FakeLine paced(1200, planWith([](FaultPlan& p) { p.gapMs = 600; }));
    paced.send("R12\r", 0);
    paced.runUntil(ms(2000));
    ASSERT_EQ(paced.sent.size(), 7u);
    // On a paced line the gap is added to the character time and does not replace it.
    EXPECT_EQ(paced.sent[2].atNs - paced.sent[1].atNs, charTime1200 + ms(600));
}

TEST(ControllerFaults, NoiseBurstFollowsEachReplyThenStops) {
    FakeLine line(0, planWith([](FaultPlan& p) { p.noiseBurstMs = 20; }));
    line.send("R12\r", 0);
    line.runUntil(ms(500));
    ASSERT_GE(line.sent.size(), 7u);
    EXPECT_EQ(line.text().substr(0, 7), "   20\r\n");
    // The first reply is complete at time 0, so the noise bytes come at 2, 4 and so on up to 20
    // ms, ten in all.
    ASSERT_EQ(line.sent.size(), 7u + 10u);  // one byte every 2 ms for 20 ms
    EXPECT_EQ(line.sent.back().atNs, ms(20));
    // the next read brings its own burst
    line.send("R12\r", ms(600));
    line.runUntil(ms(1000));
    // Nothing was cleared in between, so both rounds are counted: two times 7 reply characters and
    // 10 noise bytes.
    EXPECT_EQ(line.sent.size(), 2 * 17u);
}

TEST(ControllerFaults, SteadyNoiseNeverPausesElevenMilliseconds) {
    for (int baud : {0, 1200}) {
        FakeLine line(baud, planWith([](FaultPlan& p) { p.steadyNoise = true; }));
        // The command comes after 300 ms of noise, so the reply has to find its place in a stream
        // that is already running.
        line.send("R12\r", ms(300));
        line.runUntil(ms(1000));
        // Makes sure there is enough noise to measure; with no bytes the loop below would pass
        // without checking anything.
        ASSERT_GT(line.sent.size(), 50u) << baud;
        for (size_t i = 1; i < line.sent.size(); ++i)
            ASSERT_LT(line.sent[i].atNs - line.sent[i - 1].atNs, ms(11)) << baud << " at byte " << i;
        EXPECT_NE(line.text().find("   20\r\n"), std::string::npos) << "reply kept whole, baud " << baud;
    }
}

// A simulator woken late must still find noise waiting on the line: the
// top-up fills what waits unread up to the backlog, never into a reply.
TEST(ControllerFaults, SteadyNoiseKeepsABacklogWaitingOnAnIdleLine) {
    // Twice the backlog, so that the backlog and not the room in the buffer limits the first three
    // calls.
    unsigned char out[2 * steadyNoiseBacklog];
    FakeLine line(1200, planWith([](FaultPlan& p) { p.steadyNoise = true; }));
    // The arguments after the controller are the time, the number of bytes already waiting unread,
    // the buffer and its room. With nothing waiting the whole backlog is filled; with 1000 waiting
    // only the difference is.
    EXPECT_EQ(topUpSteadyNoise(line.controller, 0, 0, out, sizeof out), steadyNoiseBacklog);
    EXPECT_EQ(topUpSteadyNoise(line.controller, 0, 1000, out, sizeof out), steadyNoiseBacklog - 1000);
    EXPECT_EQ(topUpSteadyNoise(line.controller, 0, steadyNoiseBacklog, out, sizeof out), 0u);
    EXPECT_EQ(topUpSteadyNoise(line.controller, 0, 0, out, 10), 10u) << "no more than the room given";

    line.send("R12\r", ms(300));
    line.runUntil(ms(340));  // the command taken, its reply on the way
    // Nothing is waiting and there is plenty of room, yet no noise is added: bytes put in now
    // would land in the middle of the reply.
    EXPECT_EQ(topUpSteadyNoise(line.controller, line.now, 0, out, sizeof out), 0u) << "a reply is going out";
    line.runUntil(ms(500));
    EXPECT_NE(line.text().find("   20\r\n"), std::string::npos);
    // Once the reply is out the line counts as idle again, and the full backlog is back.
    EXPECT_EQ(topUpSteadyNoise(line.controller, line.now, 0, out, sizeof out), steadyNoiseBacklog);

    FakeLine quiet(0, planWith([](FaultPlan& p) { p.noiseBurstMs = 20; }));
    EXPECT_EQ(topUpSteadyNoise(quiet.controller, 0, 0, out, sizeof out), 0u) << "bursts are paced only";
}

TEST(ControllerFaults, UnsolicitedBurstComesOnceAtItsTimeAtTheLinesPace) {
    for (int baud : {0, 1200}) {
        FakeLine line(baud, planWith([](FaultPlan& p) {
                          p.burstAtMs = 1500;
                          std::strcpy(p.burstText, "KT7 ready v1.23\n");
                      }));
        line.send("\r", 0);
        line.runUntil(ms(1499));
        // The run stops 1 ms before the burst is due, so an early character would show up after
        // the prompt.
        EXPECT_EQ(line.text(), "\r\n>") << "the prompt does not wait for the burst, baud " << baud;
        line.clearSent();
        // Runs well past the burst, so a second one would make the text longer.
        line.runUntil(ms(5000));
        ASSERT_EQ(line.text(), "KT7 ready v1.23\n") << baud;
        EXPECT_EQ(line.sent.front().atNs, ms(1500));
        // The text has 16 characters. The first arrives exactly at 1500 ms and the last 15
        // character times after it.
        EXPECT_EQ(line.sent.back().atNs, ms(1500) + 15 * characterTimeNs(baud));
    }
}

TEST(ControllerFaults, WriteAnswerOfAGivenTextThenCrLf) {
    FakeLine line(0, planWith([](FaultPlan& p) {
                      p.writeAnswer = true;
                      std::strcpy(p.writeAnswerText, "00000");
                  }));
    // The given text takes the place of the empty acknowledgement line. The write is still stored,
    // and the read that follows gets its normal reply.
    line.send("W5 123\r", 0);
    line.send("R5\r", ms(10));
    line.runUntil(ms(20));
    EXPECT_EQ(line.text(), "00000\r\n  123\r\n");
}

// --- random faults ---------------------------------------------------------

std::string soak(uint32_t seed, int percent) {
    FaultPlan plan;
    plan.random = RandomFaults{true, seed, percent};
    FakeLine line(0, plan);
    for (int i = 0; i < 60; ++i)
        line.send("R12\r", ms(1000) * i);
    line.runUntil(ms(1000) * 61);
    return line.text();
}

TEST(ControllerRandomFaults, SameSeedSameFaultsAndPercentRules) {
    std::string clean;
    for (int i = 0; i < 60; ++i)
        clean += "   20\r\n";
    // At 0 percent the random plan is switched on but changes nothing.
    EXPECT_EQ(soak(7, 0), clean);
    // The seed alone decides the faults: the same one repeats the text exactly, another one gives
    // a different text.
    EXPECT_EQ(soak(7, 30), soak(7, 30));
    EXPECT_NE(soak(7, 30), soak(8, 30));
    EXPECT_NE(soak(7, 30), clean);

    FaultPlan plan;
    // At 100 percent every write is hit, and the fault of a write is that its value gets lost
    // while the acknowledgement still goes out.
    plan.random = RandomFaults{true, 3, 100};
    FakeLine line(0, plan);
    line.send("W5 77\rW6 78\rW7 79\r", 0);
    line.runUntil(ms(10));
    EXPECT_EQ(line.text(), "\r\n\r\n\r\n");  // acknowledged, never stored
    EXPECT_EQ(line.controller.memory[5], factorySlotValues[5]);
    EXPECT_FALSE(line.controller.stored);
}

// Every read fault of the random plan turns up: the soak relies on the mix.
TEST(ControllerRandomFaults, TheMixHasGarbageAndBothGapLengths) {
    // Twenty seeds of sixty reads give 1200 faulty replies, enough for every kind to turn up. The
    // seeds are fixed, so the outcome is the same on each run.
    std::string all;
    for (uint32_t seed = 1; seed <= 20; ++seed)
        all += soak(seed, 100);
    // Each garbage text is looked for by itself, so one added to the list has to turn up in this
    // mix as well.
    for (const char* garbage : randomGarbage)
        EXPECT_NE(all.find(garbage), std::string::npos) << garbage;
    EXPECT_NE(all.find("   2x\r\n"), std::string::npos);  // one character turned into x
    EXPECT_NE(all.find("   20\r\n"), std::string::npos);  // a gapped reply still comes whole
}

}  // namespace
