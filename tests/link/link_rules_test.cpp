// The rules of nvservice's link on a scripted line with a made-up clock: the
// tries of a slot read, the read-back of a write, the purge before each write
// and the bytes each step leaves in kt7.log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/port.h"
#include "link/ram_transfers.h"
#include "link/service_log.h"
#include "link/slot_commands.h"
#include "platform/serial/serial_scripted.h"
#include "sim/controller.h"
#include "tests/lib/controller_peer.h"

using namespace platform;
using namespace core;
using namespace serial_link;
using namespace sim;

namespace {

// An open port on a fresh scripted line, with kt7.log in a temporary file.
class LinkOnScriptedLine : public ::testing::Test {
protected:
    void SetUp() override {
        resetScriptedLine();
        openSerialPort(port, "scripted");
        ASSERT_NE(port.handle, invalidSerialHandle);
        setSerialTimeouts(port, timeoutsOf(TimeoutSet::Normal));
        log.stream = std::tmpfile();
        ASSERT_NE(log.stream, nullptr);
    }
    void TearDown() override {
        closeServiceLog(log);
        closeSerialPort(port);
    }
    // A fresh line and log for the next case of a table.
    void restart() {
        TearDown();
        SetUp();
    }

    std::string logBytes() {
        writeOutAllOfServiceLog(log);
        std::rewind(log.stream);
        std::string bytes;
        char chunk[512];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, log.stream)) > 0) {
            bytes.append(chunk, got);
        }
        return bytes;
    }

    static std::vector<std::string> writes() {
        std::vector<std::string> all;
        for (uint32_t i = 0; i < scriptedLine().writeCount; ++i) {
            uint32_t length = 0;
            const unsigned char* bytes = writtenBytes(i, &length);
            all.emplace_back(reinterpret_cast<const char*>(bytes), length);
        }
        return all;
    }

    static void script(const std::vector<const char*>& replies) {
        for (const char* reply : replies) {
            ASSERT_TRUE(reply == nullptr ? queueSilence() : queueReply(reply));
        }
    }

    SerialPort port;
    ServiceLog log;
};

const char* const silent = nullptr;

TEST_F(LinkOnScriptedLine, SlotReadTriesUpToThreeTimes) {
    const struct {
        const char* what;
        std::vector<const char*> replies;
        bool ok;
        int32_t value;
        uint32_t sends;
    } cases[] = {
        {"first reply whole", {"  123\r\n"}, true, 123, 1},
        {"silent once", {silent, "  124\r\n"}, true, 124, 2},
        {"short twice, then whole", {"  1", "12", "  125\r\n"}, true, 125, 3},
        {"a gap over 500 ms cuts the reply", {"  1", silent, silent}, false, failedRead, 3},
        {"silent three times", {silent, silent, silent, "  126\r\n"}, false, failedRead, 3},
        {"a value of -1 is a read", {"   -1\r\n"}, true, -1, 1},
        {"a reply with a letter is a failed try", {"12a45\r\n", "  127\r\n"}, true, 127, 2},
        {"a late tail is no value", {"  1", "280\r\n", "  128\r\n"}, true, 128, 3},
        {"a trailing blank is no value", {"128  \r\n", "   12\r\n", "x  12"}, true, 12, 2},
        {"a sixth digit is no value", {"123456\r\n", "  123\r\n"}, true, 123, 2},
        {"a doubled blank shifts a digit out", {"   550\r\n", "   55\r\n"}, true, 55, 2},
        {"a doubled digit", {"  1233\r\n", "  123\r\n"}, true, 123, 2},
        {"a doubled line end is taken", {"  123\r\r\n"}, true, 123, 1},
        {"other line ends are taken", {"  124\n\r"}, true, 124, 1},
        {"a prompt after CR is taken", {"  125\r>"}, true, 125, 1},
        {"no line end leaves the value", {"  126"}, true, 126, 1},
        {"half a line end leaves the value", {"  127\r"}, true, 127, 1},
        {"a blank in the line end", {"  127 \r"}, true, 127, 1},
        {"a sign in the line end", {"  127-\r", "  127\r\n"}, true, 127, 2},
        {"a line end among the five", {"\n  12", "  128\r\n"}, true, 128, 2},
        {"blanks only are no value", {"     \r\n", "    -\r\n", "\t 129\r\n"}, false, failedRead, 3},
    };
    for (const auto& c : cases) {
        restart();
        script(c.replies);
        SlotRead read = readSlot(port, log, 12);
        EXPECT_EQ(read.ok, c.ok) << c.what;
        EXPECT_EQ(read.value, c.value) << c.what;
        EXPECT_EQ(writes(), std::vector<std::string>(c.sends, "R00012\r")) << c.what;
    }
}

// A peer that never stops sending: each purge gives up after its bound, no
// command goes out, and the slot fails in bounded time.
TEST_F(LinkOnScriptedLine, EndlessNoiseFailsEveryTryWithoutSending) {
    const int64_t periods[] = {100, 2000, 10900};  // all under the purge's 11 ms
    for (int64_t every : periods) {
        restart();
        startBabble(every, '7');
        SlotRead read = readSlot(port, log, 4);
        EXPECT_FALSE(read.ok) << every;
        EXPECT_EQ(scriptedLine().writeCount, 0u) << every;
        // Three purges, and the line's quiet waits, each with its own bound.
        EXPECT_LE(scriptedLine().nowMicros, 3 * (purgeByteLimit + 1) * 11000 + 3 * quietBoundMs * 1000) << every;
        EXPECT_EQ(writeRam(port, log, 4, 7777), 0) << every;
        EXPECT_EQ(scriptedLine().writeCount, 0u) << every;
    }
}

TEST_F(LinkOnScriptedLine, PurgeTakesAFewHundredBytesAndThenAQuietLine) {
    std::string waiting(purgeByteLimit - 1, '#');
    queueInput(waiting.c_str());
    EXPECT_EQ(purgeInput(port), PurgeResult::Quiet);
    EXPECT_EQ(scriptedLine().inputCount, 0u);
    queueInput((waiting + "##").c_str());
    EXPECT_EQ(purgeInput(port), PurgeResult::NeverQuiet);
    EXPECT_EQ(port.timeouts.readTotalTimeoutConstant, timeoutsOf(TimeoutSet::Normal).readTotalTimeoutConstant);
}

TEST_F(LinkOnScriptedLine, SilentSlotCostsThreeReadTimeouts) {
    readSlot(port, log, 0);
    // Each try waits 500 x 5 + 500 ms for its reply and 10 ms before it; the
    // line's quiet waits come after each try.
    int64_t quietWaits = (2 * quietAfterFailureMs + quietAfterRetryMs) * 1000;
    EXPECT_GE(scriptedLine().nowMicros, 3 * 3010 * 1000 + quietWaits);
    EXPECT_LT(scriptedLine().nowMicros, 3 * 3200 * 1000 + quietWaits);
    EXPECT_EQ(scriptedLine().pausedMicros, 3 * 10 * 1000);
}

TEST_F(LinkOnScriptedLine, BytesWaitingBeforeAWriteAreNoPartOfItsReply) {
    queueInput("99999\r\n");
    script({"  123\r\n", "  456\r\n"});
    EXPECT_EQ(readRam(port, log, 1), 123);
    // The CR LF after the five characters the first read took is purged too.
    EXPECT_EQ(readRam(port, log, 2), 456);
    EXPECT_EQ(scriptedLine().inputCount, 0u);  // each reply's CR LF is taken with it
}

TEST_F(LinkOnScriptedLine, WriteIsConfirmedByItsReadBack) {
    const struct {
        const char* what;
        int32_t value;
        std::vector<const char*> replies;  // to the write command and the read-back commands in turn
        int confirmed;
        std::vector<std::string> sends;
    } cases[] = {
        {"read-back agrees", 123, {"\r\n", "  123\r\n"}, 1, {"W 5   123\n", "R00005\r"}},
        {"agrees on the third attempt",
         123,
         {"\r\n", "  120\r\n", "\r\n", "  121\r\n", "\r\n", "  123\r\n"},
         1,
         {"W 5   123\n", "R00005\r", "W 5   123\n", "R00005\r", "W 5   123\n", "R00005\r"}},
        {"never agrees",
         7,
         {"\r\n", "    0\r\n", "\r\n", "    0\r\n", "\r\n", "    0\r\n", "\r\n", "    7\r\n"},
         0,
         {"W 5     7\n", "R00005\r", "W 5     7\n", "R00005\r", "W 5     7\n", "R00005\r"}},
        {"a silent read-back never confirms -1",
         -1,
         {"\r\n", silent, silent, silent, "\r\n", silent, silent, silent, "\r\n", silent, silent, silent},
         0,
         {"W 5    -1\n", "R00005\r", "R00005\r", "R00005\r", "W 5    -1\n", "R00005\r", "R00005\r", "R00005\r",
          "W 5    -1\n", "R00005\r", "R00005\r", "R00005\r"}},
    };
    for (const auto& c : cases) {
        restart();
        script(c.replies);
        EXPECT_EQ(writeRam(port, log, 5, c.value), c.confirmed) << c.what;
        EXPECT_EQ(writes(), c.sends) << c.what;
    }
}

TEST_F(LinkOnScriptedLine, LogLinesOfASlotRead) {
    const struct {
        const char* what;
        std::vector<const char*> replies;
        bool sendsFail;
        const char* log;
        bool noisy = false;  // the peer sends without end
    } cases[] = {
        {"answered",
         {"   48\r\n"},
         false,
         "\r\nreadRam: 52 30 30 30 30 33 0d \r\nGeschriebene Bytes: 7\r\nreadBuf erg=1 bytesread=5\r\n"},
        {"short, then answered",
         {"  4", "   48\r\n"},
         false,
         "\r\nreadRam: 52 30 30 30 30 33 0d \r\nGeschriebene Bytes: 7\r\nreadBuf erg=1 bytesread=3\r\n"
         "\r\nGeschriebene Bytes: 7\r\nreadBuf erg=1 bytesread=5\r\n"},
        {"the write fails",
         {},
         true,
         "\r\nreadRam: 52 30 30 30 30 33 0d \r\nGeschriebene Bytes: 0\r\n\r\nFehler beim Senden\r\n"
         "readBuf erg=1 bytesread=0\r\n"
         "\r\nGeschriebene Bytes: 0\r\n\r\nFehler beim Senden\r\nreadBuf erg=1 bytesread=0\r\n"
         "\r\nGeschriebene Bytes: 0\r\n\r\nFehler beim Senden\r\nreadBuf erg=1 bytesread=0\r\n"},
        {"endless noise",
         {},
         false,
         "\r\nreadRam: 52 30 30 30 30 33 0d "
         "\r\npurgeInput: Leitung nach 256 Bytes nicht ruhig, nichts gesendet\r\n"
         "\r\npurgeInput: Leitung nach 256 Bytes nicht ruhig, nichts gesendet\r\n"
         "\r\npurgeInput: Leitung nach 256 Bytes nicht ruhig, nichts gesendet\r\n",
         true},
    };
    for (const auto& c : cases) {
        restart();
        script(c.replies);
        scriptedLine().writesFail = c.sendsFail;
        if (c.noisy) {
            startBabble(1000);
        }
        readSlot(port, log, 3);
        EXPECT_EQ(logBytes(), c.log) << c.what;
    }
}

TEST_F(LinkOnScriptedLine, OpenFailureAndOpenLines) {
    ServiceLog quiet;
    SerialPort second;
    EXPECT_EQ(openPort(second, "COM1", quiet), portOpenFailed);  // the line is taken by the fixture
    closeSerialPort(port);
    EXPECT_EQ(openPort(second, "COM1", log), portOpened);
    EXPECT_EQ(second.timeouts.readTotalTimeoutConstant, timeoutsOf(TimeoutSet::Normal).readTotalTimeoutConstant);
    EXPECT_TRUE(closePort(second));
    EXPECT_EQ(logBytes(), "using Port COM1\r\n");
}

// What the system refuses on the port is said, not dropped: a port whose
// timeouts cannot be set is not used, a failed clearing or purge is logged.
TEST_F(LinkOnScriptedLine, RefusedTimeoutsAndClearingAreReported) {
    closeSerialPort(port);
    scriptedLine().timeoutsFail = true;
    SerialPort refused;
    EXPECT_EQ(openPort(refused, "COM1", log), portOpenFailed);
    EXPECT_EQ(refused.handle, invalidSerialHandle);
    EXPECT_FALSE(scriptedLine().open) << "the port is closed again";
    // Why goes to standard error: the log keeps its own line alone.
    EXPECT_EQ(logBytes(), "using Port COM1\r\n");

    restart();
    scriptedLine().clearFails = true;
    scriptedLine().timeoutsFail = true;
    queueInput("99");
    EXPECT_EQ(writeBuf(port, log, "R00001\r", 7), 1);
    EXPECT_EQ(scriptedLine().inputCount, 2u) << "no purge under timeouts that did not take";
    char reply[5];
    EXPECT_EQ(readBuf(port, log, reply, 2), 1);
    EXPECT_EQ(logBytes(),
              "writeBuf: scripted: the errors cannot be cleared\r\nwriteBuf: scripted: the timeouts are refused\r\n"
              "\r\nGeschriebene Bytes: 7\r\nreadBuf: scripted: the errors cannot be cleared\r\n"
              "readBuf erg=1 bytesread=2\r\n");
}

// A peer that answers every read command with "  345", then its line end
// `endAfterMs` after the fifth character; writes get no answer.
int64_t endAfterMs = 0;
void answerWithLateEnd(void*, const unsigned char* bytes, uint32_t, int64_t nowMicros) {
    if (bytes[0] != 'R') {
        return;
    }
    int64_t at = nowMicros + 70000;  // the command's and the five characters' time on the line
    for (char c : std::string("  345")) {
        scriptedArrive(static_cast<unsigned char>(c), at);
    }
    scriptedArrive('\r', at + endAfterMs * 1000);
    scriptedArrive('\n', at + endAfterMs * 1000);
}

// The line end's values are not examined: however late it comes, the five
// characters before it stand.
TEST_F(LinkOnScriptedLine, ALateLineEndLeavesTheValue) {
    const int64_t afters[] = {0, 40, 150, 450, replyEndBoundMs + 200};
    for (int64_t afterMs : afters) {
        restart();
        endAfterMs = afterMs;
        scriptedLine().peer = answerWithLateEnd;
        SlotRead read = readSlot(port, log, 7);
        EXPECT_TRUE(read.ok) << afterMs;
        EXPECT_EQ(read.value, 345) << afterMs;
        EXPECT_EQ(read.triesMade, 1) << afterMs;
    }
}

// A failed try: what still comes is thrown away until the line has been quiet
// for quietAfterFailureMs, and only then does the command go out again.
TEST_F(LinkOnScriptedLine, AFailedTryWaitsForAQuietLine) {
    script({silent, "  123\r\n"});
    // The answer to the first try, long after that try gave up.
    int64_t lateAt = 3100 * 1000;
    for (char c : std::string("  999\r\n")) {
        scriptedArrive(static_cast<unsigned char>(c), lateAt);
        lateAt += 8333;
    }
    SlotRead read = readSlot(port, log, 12);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.value, 123);
    ASSERT_EQ(scriptedLine().writeCount, 2u);
    EXPECT_GE(scriptedLine().writes[1].atMicros, lateAt + int64_t(quietAfterFailureMs) * 1000);
    // The slot needed a retry: the line goes quiet once more before the next slot.
    EXPECT_GE(scriptedLine().nowMicros, scriptedLine().writes[1].atMicros + int64_t(quietAfterRetryMs) * 1000);
}

TEST_F(LinkOnScriptedLine, AQuietWaitIsBounded) {
    startBabble(20000);  // a character every 20 ms, never a quiet 100 ms
    EXPECT_FALSE(letLineGoQuiet(port, log, QuietWait::Quiet));
    EXPECT_LE(scriptedLine().nowMicros, int64_t(quietBoundMs) * 1000);
    EXPECT_GE(scriptedLine().nowMicros, int64_t(quietBoundMs - quietAfterFailureMs) * 1000);
    restart();
    EXPECT_TRUE(letLineGoQuiet(port, log, QuietWait::Quiet));
    EXPECT_EQ(scriptedLine().nowMicros, int64_t(quietAfterFailureMs) * 1000);
}

// The failure the caller is told of, with the bytes of the telling try.
TEST_F(LinkOnScriptedLine, AFailedSlotSaysWhatCame) {
    const struct {
        std::vector<const char*> replies;
        SlotFailure failure;
        std::string bytes;
    } cases[] = {
        {{silent, silent, silent}, SlotFailure::NothingCame, ""},
        {{"\n  34", silent, silent}, SlotFailure::OutOfStep, "\n  34"},
        {{"\n  345\r", silent, silent}, SlotFailure::OutOfStep, "\n  345\r"},
        {{"123456\r\n", silent, silent}, SlotFailure::OutOfStep, "123456\r"},
        {{"12a45\r\n", silent, silent}, SlotFailure::Malformed, "12a45\r\n"},
        {{"  1", silent, silent}, SlotFailure::Malformed, "  1"},
    };
    for (const auto& c : cases) {
        restart();
        script(c.replies);
        SlotRead read = readSlot(port, log, 1);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.failure, c.failure) << c.bytes;
        EXPECT_EQ(std::string(read.received, size_t(read.receivedCount)), c.bytes);
    }
}

// A reply the driver reported a line error with fails its try even where its
// characters look like a value: the kind is named in the wire log and on the
// failed slot, and a clean retry reads the slot.
TEST_F(LinkOnScriptedLine, ALineErrorFailsItsTry) {
    const struct {
        ScriptedLineError error;
        const char* kind;
    } kinds[] = {
        {ScriptedLineError::Framing, "framing error"},
        {ScriptedLineError::Overrun, "overrun"},
        {ScriptedLineError::Parity, "parity error"},
        {ScriptedLineError::Break, "break"},
    };
    for (const auto& kind : kinds) {
        restart();
        log.wireDetail = true;
        ASSERT_TRUE(queueReplyWithLineError("  123\r\n", kind.error));
        ASSERT_TRUE(queueReply("  124\r\n"));
        SlotRead retried = readSlot(port, log, 5);
        EXPECT_TRUE(retried.ok) << kind.kind;
        EXPECT_EQ(retried.value, 124) << kind.kind;
        EXPECT_EQ(retried.triesMade, 2) << kind.kind;
        EXPECT_NE(logBytes().find(std::string("line error: ") + kind.kind + "\r\n"), std::string::npos) << kind.kind;

        restart();
        for (int i = 0; i < slotTries; ++i) {
            ASSERT_TRUE(queueReplyWithLineError("  123\r\n", kind.error));
        }
        SlotRead failed = readSlot(port, log, 5);
        EXPECT_FALSE(failed.ok) << kind.kind;
        EXPECT_EQ(failed.failure, SlotFailure::LineError) << kind.kind;
        ASSERT_NE(failed.lineErrorKind, nullptr) << kind.kind;
        EXPECT_STREQ(failed.lineErrorKind, kind.kind);
        EXPECT_EQ(std::string(failed.received, size_t(failed.receivedCount)), "  123\r\n") << kind.kind;
    }
}

// A read-back garbled on the line confirms no write, whatever it held.
TEST_F(LinkOnScriptedLine, ALineErrorInTheReadBackConfirmsNoWrite) {
    for (int i = 0; i < slotTries; ++i) {
        ASSERT_TRUE(queueReply("  777\r\n"));  // the write's answer
        for (int j = 0; j < slotTries; ++j) {
            ASSERT_TRUE(queueReplyWithLineError("  777\r\n", ScriptedLineError::Framing));
        }
    }
    EXPECT_FALSE(writeSlot(port, log, 3, 777));
}

class LinkToController : public LinkOnScriptedLine {
protected:
    void attach(const FaultPlan& faults) {
        int32_t memory[controllerSlotCount] = {};
        for (int address = 0; address < controllerSlotCount; ++address) {
            memory[address] = 1000 + 7 * address;  // a shifted value is never the right one
        }
        initController(controller, characterTimeNs(1200), faults, memory, 0);
        scriptedLine().peer = answerFromController;
        scriptedLine().peerContext = &controller;
        port.flushesInput = flushes;
    }
    // A whole read that succeeds with every slot's own value.
    void expectWholeReadOf(const ConsoleBuffer& expected, int caseValue) {
        ConsoleBuffer read;
        EXPECT_EQ(readCompleteRam(port, log, read), 1) << caseValue;
        for (int address = 0; address < slotCount; ++address) {
            EXPECT_EQ(read.getValue(address), expected.getValue(address)) << caseValue << " slot " << address;
        }
    }
    bool flushes = false;  // the input emptied by the system's flush, as kt7 does
    ConsoleBuffer controllerMemory() const {
        ConsoleBuffer held;
        for (int address = 0; address < slotCount; ++address) {
            held.setValue(address, controller.memory[address]);
        }
        return held;
    }
    Controller controller;
};

// Over a USB serial adapter every reply arrives whole and in step: no slot
// needs a second try, and each write is confirmed by one read-back.
TEST_F(LinkToController, AnAdaptersPacketsCostNoRetry) {
    const struct {
        int latencyMs;
        int jitterPercent;
    } cases[] = {{1, 0}, {8, 0}, {12, 0}, {16, 0}, {16, 50}, {32, 50}, {4, 60}};
    for (const auto& c : cases) {
        restart();
        FaultPlan faults;
        faults.latencyMs = c.latencyMs;
        faults.latencyJitterPercent = c.jitterPercent;
        attach(faults);
        ConsoleBuffer read;
        EXPECT_EQ(readCompleteRam(port, log, read), 1) << c.latencyMs;
        EXPECT_EQ(scriptedLine().writeCount, uint32_t(slotCount)) << c.latencyMs;
        ConsoleBuffer expected = controllerMemory();
        for (int address = 0; address < slotCount; ++address) {
            EXPECT_EQ(read.getValue(address), expected.getValue(address)) << c.latencyMs << " " << address;
        }
        ConsoleBuffer written;
        for (int address = 0; address < slotCount; ++address) {
            written.setValue(address, 5 * address - 60);
        }
        EXPECT_EQ(writeCompleteRam(port, log, written), 1) << c.latencyMs;
        EXPECT_EQ(scriptedLine().writeCount, uint32_t(3 * slotCount)) << c.latencyMs;
        EXPECT_EQ(verifyRam(port, log, written), 1) << c.latencyMs;
    }
}

// A reply that comes after its try gave up, from a controller that takes one
// command at a time, is never taken for the retry's or the next slot's value;
// only the late slot pays for it.
TEST_F(LinkToController, ALateReplyShiftsNoValue) {
    const struct {
        int lateMs;
        int latencyMs;
    } cases[] = {{3100, 0}, {3500, 0}, {5000, 0}, {3100, 16}, {3500, 32}};
    for (bool flushing : {false, true})
        for (const auto& c : cases) {
            restart();
            flushes = flushing;
            FaultPlan faults;
            faults.lateAddress = 11;
            faults.lateMs = c.lateMs;
            faults.latencyMs = c.latencyMs;
            faults.latencyJitterPercent = c.latencyMs > 0 ? 50 : 0;
            attach(faults);
            ConsoleBuffer read;
            EXPECT_EQ(readCompleteRam(port, log, read), 1) << c.lateMs;
            ConsoleBuffer expected = controllerMemory();
            for (int address = 0; address < slotCount; ++address) {
                EXPECT_EQ(read.getValue(address), expected.getValue(address)) << c.lateMs << " " << address;
            }
            EXPECT_LE(scriptedLine().writeCount, uint32_t(slotCount + 2)) << c.lateMs;
            EXPECT_EQ(verifyRam(port, log, expected), 1) << c.lateMs;
        }
}

// Replies that come late again and again, at two slots, from a controller
// that answers one command at a time: a retry may take an earlier try's
// reply, but what a slot still owes is never taken for a later slot's.
TEST_F(LinkToController, RepliesLateTwiceInARowShiftNoValue) {
    const int lates[] = {3150, 4000};
    for (bool flushing : {false, true})
        for (int lateMs : lates) {
            restart();
            flushes = flushing;
            FaultPlan faults;
            faults.lateAddress = 5;
            faults.lateMs = lateMs;
            faults.lateTimes = 2;
            faults.moreLate[0] = {30, lateMs, 2};
            attach(faults);
            ConsoleBuffer expected = controllerMemory();
            expectWholeReadOf(expected, lateMs);
            EXPECT_EQ(verifyRam(port, log, expected), 1) << lateMs;
        }
}

// A slot answered long after all its tries: the walk fails, and the next one
// straight after it (a second run, typed-ahead R) takes none of what was owed.
TEST_F(LinkToController, AStalledSlotLeavesNothingForTheNextWalk) {
    for (bool flushing : {false, true}) {
        restart();
        flushes = flushing;
        FaultPlan faults;
        faults.lateAddress = 5;
        faults.lateMs = 10000;
        attach(faults);
        ConsoleBuffer expected = controllerMemory();
        ConsoleBuffer read;
        EXPECT_EQ(readCompleteRam(port, log, read), 0);
        EXPECT_EQ(read.getValue(5), failedRead);
        expectWholeReadOf(expected, flushing);
    }
}

// A check that still had replies coming when its bound ran out: the next
// walk (an R typed ahead) checks the line before its first slot.
TEST_F(LinkToController, AWalkAfterOneLeftOutOfStepChecksFirst) {
    FaultPlan faults;
    faults.lateAddress = 5;
    faults.lateMs = 15000;
    faults.lateTimes = 3;
    attach(faults);
    ConsoleBuffer expected = controllerMemory();
    bool stepLost = false;
    ConsoleBuffer read;
    EXPECT_EQ(readCompleteRam(port, log, read, &stepLost), 0);
    EXPECT_TRUE(stepLost);
    ConsoleBuffer again;
    EXPECT_EQ(readCompleteRam(port, log, again, &stepLost), 1);
    EXPECT_FALSE(stepLost);
    for (int address = 0; address < slotCount; ++address) {
        EXPECT_EQ(again.getValue(address), expected.getValue(address)) << address;
    }
}

// Replies owed from before a walk that checks the line first (kt7's, the
// page's): a run that ended without its own check leaves them behind.
TEST_F(LinkToController, AWalkThatChecksFirstTakesNoReplyOwedFromBefore) {
    FaultPlan faults;
    faults.lateAddress = 5;
    faults.lateMs = 10000;
    attach(faults);
    ConsoleBuffer expected = controllerMemory();
    for (int address = 0; address <= 5; ++address) {
        readSlot(port, log, address);
    }
    uint32_t before = scriptedLine().writeCount;
    TransferLine line = startTransfer(StepAtStart::Checked);
    for (int address = 0; address < slotCount; ++address) {
        SlotRead read = readSlotInTransfer(port, log, line, address);
        EXPECT_TRUE(read.ok) << address;
        EXPECT_EQ(read.value, expected.getValue(address)) << address;
    }
    EXPECT_EQ(writes()[before], "\r");
}

// Where the controller never gives its short answer, the walk stops with the
// slot it was at said as not taken, and no command goes out after it.
TEST_F(LinkToController, AWalkOutOfStepTakesNothingMore) {
    FaultPlan faults;
    faults.lateAddress = 5;
    faults.lateMs = 20000;  // later than the step check waits
    attach(faults);
    ConsoleBuffer read;
    EXPECT_EQ(readCompleteRam(port, log, read), 0);
    uint32_t sent = scriptedLine().writeCount;
    ConsoleBuffer expected = controllerMemory();
    TransferLine line = startTransfer(StepAtStart::Checked);
    SlotRead first = readSlotInTransfer(port, log, line, 0);
    SlotRead second = readSlotInTransfer(port, log, line, 1);
    EXPECT_FALSE(first.ok && first.value != expected.getValue(0));
    EXPECT_EQ(second.failure, first.ok ? SlotFailure::None : SlotFailure::StepLost);
    EXPECT_LE(scriptedLine().writeCount, sent + 3);
}

// A write answer that looks like a reply and comes after the wait for it is
// fenced off by the lone CR: it confirms no value the controller did not store.
TEST_F(LinkToController, ALateWriteAnswerIsNoReadBack) {
    for (bool stores : {false, true}) {
        restart();
        FaultPlan faults;
        faults.writeAnswer = true;
        std::snprintf(faults.writeAnswerText, sizeof faults.writeAnswerText, "  123");
        faults.ackDelayMs = 600;
        faults.noStore = !stores;
        attach(faults);
        EXPECT_EQ(writeSlot(port, log, 5, 123), stores);
        EXPECT_EQ(controller.memory[5], stores ? 123 : 1035);
        expectWholeReadOf(controllerMemory(), stores);
    }
}

// Writes answered with nothing: after the first, no write waits for an
// answer; a lone CR fences each off instead.
TEST_F(LinkToController, WritesAnsweredWithNothingWaitForNoAnswer) {
    FaultPlan faults;
    faults.writesUnanswered = true;
    attach(faults);
    ConsoleBuffer written;
    for (int address = 0; address < slotCount; ++address) {
        written.setValue(address, 3 * address);
    }
    EXPECT_EQ(writeCompleteRam(port, log, written), 1);
    std::vector<std::string> sent = writes();
    ASSERT_EQ(sent.size(), size_t(3 * slotCount));
    for (int address = 0; address < slotCount; ++address) {
        EXPECT_EQ(sent[size_t(3 * address + 1)], "\r") << address;
    }
    EXPECT_EQ(verifyRam(port, log, written), 1);
}

// Characters doubled on the line: a slot either reads right or fails, never wrong.
TEST_F(LinkToController, DoubledCharactersNeverGiveAWrongValue) {
    const struct {
        int dupPercent;
        int latencyMs;
    } cases[] = {{3, 0}, {5, 16}, {10, 0}, {30, 32}};
    for (const auto& c : cases) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            restart();
            flushes = seed % 2 == 0;
            FaultPlan faults;
            faults.dupPercent = c.dupPercent;
            faults.latencyMs = c.latencyMs;
            faults.random.seed = seed;
            attach(faults);
            ConsoleBuffer expected = controllerMemory();
            for (int address = 0; address < slotCount; ++address) {
                SlotRead read = readSlot(port, log, address);
                EXPECT_TRUE(!read.ok || read.value == expected.getValue(address))
                    << c.dupPercent << "% seed " << seed << " slot " << address << " read " << read.value;
            }
        }
    }
}

// Where the input is emptied by the system's flush, a slot costs no quiet
// wait: a whole read takes the wire's time and the settling pauses, no more.
TEST_F(LinkToController, AFlushedInputCostsNoQuietWaitASlot) {
    const int latencies[] = {0, 16};
    for (int latencyMs : latencies) {
        int64_t took[2] = {};
        for (bool flushing : {false, true}) {
            restart();
            flushes = flushing;
            FaultPlan faults;
            faults.latencyMs = latencyMs;
            faults.latencyJitterPercent = latencyMs > 0 ? 50 : 0;
            attach(faults);
            ConsoleBuffer read;
            EXPECT_EQ(readCompleteRam(port, log, read), 1) << latencyMs << flushing;
            EXPECT_EQ(scriptedLine().writeCount, uint32_t(slotCount)) << latencyMs << flushing;
            EXPECT_EQ(scriptedLine().inputFlushes, flushing ? uint32_t(slotCount) : 0u);
            took[flushing] = scriptedLine().nowMicros;
        }
        // The purge's last empty read lasts 11 ms a slot.
        EXPECT_GE(took[0] - took[1], slotCount * 10 * 1000) << latencyMs;
    }
}

// A controller that answers each write late costs no retry.
TEST_F(LinkToController, ALateWriteAnswerCostsNoRetry) {
    const int delays[] = {20, 120, 300};
    for (int delayMs : delays) {
        restart();
        FaultPlan faults;
        faults.ackDelayMs = delayMs;
        attach(faults);
        ConsoleBuffer written;
        for (int address = 0; address < slotCount; ++address) {
            written.setValue(address, address);
        }
        EXPECT_EQ(writeCompleteRam(port, log, written), 1) << delayMs;
        EXPECT_EQ(scriptedLine().writeCount, uint32_t(2 * slotCount)) << delayMs;
        EXPECT_EQ(verifyRam(port, log, written), 1) << delayMs;
    }
}

TEST_F(LinkToController, WholeMemoryWrittenVerifiedAndReadBack) {
    attach(FaultPlan{});
    ConsoleBuffer written;
    for (int address = 0; address < slotCount; ++address) {
        written.setValue(address, address * 1500 - 9000);
    }
    EXPECT_EQ(writeCompleteRam(port, log, written), 1);
    EXPECT_EQ(verifyRam(port, log, written), 1);
    ConsoleBuffer read;
    EXPECT_EQ(readCompleteRam(port, log, read), 1);
    for (int address = 0; address < slotCount; ++address) {
        EXPECT_EQ(read.getValue(address), written.getValue(address)) << address;
    }
}

TEST_F(LinkToController, ReadStopsAtTheFirstSilentSlot) {
    FaultPlan faults;
    faults.silentAddresses = uint64_t(1) << 5;
    attach(faults);
    ConsoleBuffer read;
    read.setValue(6, 77);
    EXPECT_EQ(readCompleteRam(port, log, read), 0);
    EXPECT_EQ(read.getValue(5), failedRead);
    EXPECT_EQ(read.getValue(6), 77);  // never asked for
    // The failed slot's three tries, then the lone CR that takes what it still owes.
    EXPECT_EQ(scriptedLine().writeCount, 5u + 3u + 1u);
    EXPECT_EQ(writes().back(), "\r");
}

TEST_F(LinkToController, NoisyRepliesAreStillRead) {
    FaultPlan faults;
    faults.noiseBurstMs = 40;  // noise after every reply, gone before the next command
    attach(faults);
    ConsoleBuffer values;
    for (int address = 0; address < slotCount; ++address) {
        values.setValue(address, address);
    }
    EXPECT_EQ(writeCompleteRam(port, log, values), 1);
    EXPECT_EQ(verifyRam(port, log, values), 1);
}

}  // namespace
