// The Telnet / RFC 2217 client rules byte for byte: what goes out first, the
// line settings once the server takes COM-PORT-OPTION, which answers make the
// line ready and which refuse it, options that are refused, and byte 255
// escaped both ways, also when a sequence is split between two reads.
#include "platform/serial/telnet_com_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

using Bytes = std::vector<unsigned char>;
using namespace telnet;

struct Taken {
    Bytes data;
    Bytes answer;
};

// Runs one read through takeTelnetBytes and returns both outputs. The buffers are sized before the
// call for the worst case, as many data bytes as came in and three answer bytes for each plus the
// fixed overhead, then cut to the counts it reports. The state is changed in place, so calls in a
// row act as reads in a row on one connection.
Taken take(TelnetComPort& state, const Bytes& in) {
    Taken taken;
    taken.data.resize(in.size());
    taken.answer.resize(3 * in.size() + telnetAnswerOverhead);
    size_t dataCount = 0, answerCount = 0;
    takeTelnetBytes(state, in.data(), in.size(), taken.data.data(), &dataCount, taken.answer.data(), &answerCount);
    taken.data.resize(dataCount);
    taken.answer.resize(answerCount);
    return taken;
}

// The left operand is taken by value, so a chain of + extends a copy and the shared constants
// below stay as they are.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Frames a body as a COM-PORT subnegotiation. It does not double a 255 inside the body; a caller
// that needs one must write IAC twice.
Bytes sub(const Bytes& body) {
    return Bytes{IAC, SB, optionComPort} + body + Bytes{IAC, SE};
}

// The server's acknowledgements of 1200 baud, 8 data bits, no parity, 1 stop
// bit, no flow control.
const Bytes baudAck = sub({101, 0, 0, 0x04, 0xB0});
// An acknowledgement has the client's command number plus 100: 102 answers the 2 that asked for
// the data size. The baud rate is four bytes, high byte first: 0x04B0 is 4 * 256 + 176 = 1200.
const Bytes sizeAck = sub({102, 8});
const Bytes parityAck = sub({103, 1});
const Bytes stopAck = sub({104, 1});
const Bytes controlAck = sub({105, 1});
// One answer to each of the three opening requests: DO answers a WILL, and WILL answers a DO.
const Bytes optionsAgreed = Bytes{IAC, DO, optionComPort, IAC, DO, optionBinary, IAC, WILL, optionBinary};

// A state whose opening is already out, still negotiating. The opening bytes are dropped here
// because a test of its own checks them.
TelnetComPort started() {
    TelnetComPort state;
    unsigned char start[16];
    startTelnetComPort(state, start, sizeof start);
    return state;
}

TEST(TelnetComPort, OpensWithComPortAndBinaryBothWays) {
    TelnetComPort state;
    unsigned char start[16];
    size_t length = startTelnetComPort(state, start, sizeof start);
    // Plain 44 and 0 pin the option numbers themselves, apart from the named constants. The
    // parentheses keep the commas of the braced list from splitting the macro's arguments.
    EXPECT_EQ(Bytes(start, start + length), (Bytes{IAC, WILL, 44, IAC, WILL, 0, IAC, DO, 0}));
    EXPECT_EQ(state.stage, ComPortStage::Negotiating);
}

TEST(TelnetComPort, SendsTheLineSettingsOnceTheServerTakesComPort) {
    TelnetComPort state = started();
    Taken first = take(state, {IAC, DO, optionComPort});
    // All five settings are expected in a single answer and in this order, baud rate first.
    Bytes settings = sub({1, 0, 0, 0x04, 0xB0}) + sub({2, 8}) + sub({3, 1}) + sub({4, 1}) + sub({5, 1});
    EXPECT_EQ(first.answer, settings);
    EXPECT_TRUE(take(state, {IAC, DO, optionComPort}).answer.empty()) << "the settings go out once";
}

TEST(TelnetComPort, ReadyOnlyWhenEveryOptionAndSettingIsConfirmed) {
    const std::vector<Bytes> parts = {optionsAgreed, baudAck, sizeAck, parityAck, stopAck, controlAck};
    // Each of the six parts takes a turn as the missing one and then comes last. With left = 0 the
    // settings are confirmed before the options are agreed, so the order of arrival must not
    // matter.
    for (size_t left = 0; left < parts.size(); ++left) {
        TelnetComPort state = started();
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i != left) {
                take(state, parts[i]);
            }
        }
        EXPECT_EQ(state.stage, ComPortStage::Negotiating) << "without part " << left;
        take(state, parts[left]);
        EXPECT_EQ(state.stage, ComPortStage::Ready) << "part " << left << " last";
    }
}

TEST(TelnetComPort, RefusalsAndOtherSettingsFailTheLineWithWords) {
    struct Case {
        Bytes fromServer;
        const char* words;
    };
    const Case cases[] = {
        {{IAC, DONT, optionComPort}, "refused RFC 2217"},
        {{IAC, DONT, optionBinary}, "refused binary"},
        {{IAC, WONT, optionBinary}, "refused to send in binary"},
        {sub({101, 0, 0, 0x25, 0x80}), "it set 9600 baud where 1200 was asked"},
        {sub({102, 7}), "it set 7 data bits where 8"},
        {sub({103, 3}), "it set 3 as parity"},
        {sub({104, 2}), "it set 2 stop bit(s)"},
        {sub({105, 3}), "it set 3 as flow control"},
        // A 255 inside a subnegotiation comes doubled: 0x0000FFFF is 65535.
        {sub({101, 0, 0, IAC, IAC, IAC, IAC}), "it set 65535 baud"},
    };
    // The bad answer comes after the agreed options and before a full set of good
    // acknowledgements. The good ones must not bring a refused line back to Ready, nor replace the
    // words of the first refusal.
    for (const Case& c : cases) {
        TelnetComPort state = started();
        take(state, optionsAgreed + c.fromServer + baudAck + sizeAck + parityAck + stopAck + controlAck);
        EXPECT_EQ(state.stage, ComPortStage::Refused) << c.words;
        EXPECT_NE(std::string(state.refusal).find(c.words), std::string::npos) << state.refusal;
    }
}

TEST(TelnetComPort, RefusesEveryOtherOptionAndAnswersNoRefusalItDidNotAskFor) {
    struct Case {
        Bytes fromServer;
        Bytes answer;
    };
    const unsigned char echo = 1, suppressGoAhead = 3, terminalType = 24, windowSize = 31;
    // An offer (WILL) is turned down with DONT and a request (DO) with WONT. WONT and DONT for
    // options never asked for get silence, since answering them could keep two sides replying to
    // each other.
    const Case cases[] = {
        {{IAC, WILL, echo}, {IAC, DONT, echo}},
        {{IAC, WILL, suppressGoAhead}, {IAC, DONT, suppressGoAhead}},
        {{IAC, DO, terminalType}, {IAC, WONT, terminalType}},
        {{IAC, DO, windowSize}, {IAC, WONT, windowSize}},
        {{IAC, WONT, echo}, {}},
        {{IAC, DONT, terminalType}, {}},
        {{IAC, DO, optionBinary}, {}},  // the answer to our WILL, not a request
        {{IAC, WILL, optionBinary}, {}},
    };
    for (const Case& c : cases) {
        TelnetComPort state = started();
        EXPECT_EQ(take(state, c.fromServer).answer, c.answer) << int(c.fromServer[1]) << " " << int(c.fromServer[2]);
        EXPECT_NE(state.stage, ComPortStage::Refused);
    }
}

TEST(TelnetComPort, DataKeepsEveryByteValueAndLeavesCommandsOut) {
    // IAC IAC is one data byte 255; NOP, GA and notifications carry no data.
    TelnetComPort state = started();
    // The two commands are two bytes each, while a subnegotiation runs up to its IAC SE. CR and LF
    // must come through unchanged.
    Bytes in = Bytes{'1', '2', IAC, IAC, '3', IAC, 241 /*NOP*/, '4', IAC, 249 /*GA*/} + sub({106, 0x10}) +
               sub({107, 0x30}) + Bytes{'\r', '\n'};
    EXPECT_EQ(take(state, in).data, (Bytes{'1', '2', 255, '3', '4', '\r', '\n'}));
}

TEST(TelnetComPort, SequencesSplitBetweenReadsAreTakenWhole) {
    // Data also sits between the acknowledgements, so it has to be delivered before the line is
    // Ready. The closing IAC IAC lets a cut fall inside the very last pair.
    Bytes stream = optionsAgreed + baudAck + Bytes{'9', IAC, IAC, '8'} + sizeAck + parityAck + stopAck + controlAck +
                   Bytes{IAC, IAC};
    // Every cut leaves both reads with at least one byte, and some fall between IAC and its
    // command or inside a subnegotiation, so the state must carry the unfinished part over.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        TelnetComPort state = started();
        Bytes data = take(state, Bytes(stream.begin(), stream.begin() + long(cut))).data;
        data = data + take(state, Bytes(stream.begin() + long(cut), stream.end())).data;
        EXPECT_EQ(data, (Bytes{'9', 255, '8', 255})) << "cut at " << cut;
        EXPECT_EQ(state.stage, ComPortStage::Ready) << "cut at " << cut;
    }
}

TEST(TelnetComPort, EscapedDataComesBackAsItWasForEveryByteValue) {
    Bytes all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<unsigned char>(value));
    }
    // Room for the worst case, where every byte is doubled. Here 255 values stay single and one
    // becomes two: 255 + 2 = 257.
    Bytes escaped(2 * all.size());
    escaped.resize(escapeTelnetData(all.data(), all.size(), escaped.data()));
    EXPECT_EQ(escaped.size(), 257u) << "only 255 is doubled";
    EXPECT_EQ(escaped[255], IAC);
    EXPECT_EQ(escaped[256], IAC);
    TelnetComPort state = started();
    EXPECT_EQ(take(state, escaped).data, all);
}

TEST(TelnetComPort, DataBeforeThePurgesAcknowledgementIsLeftOut) {
    // What the server sent before it emptied its buffer comes before its
    // acknowledgement on the connection: stale, whichever read it falls in.
    TelnetComPort state = started();
    unsigned char request[16];
    size_t length = telnetPurgeRequest(state, request, sizeof request);
    EXPECT_EQ(Bytes(request, request + length), sub({12, 1}));
    Bytes stream = Bytes{'o', 'l', IAC, IAC, 'd'} + sub({112, 1}) + Bytes{'n', 'e', IAC, IAC, 'w'};
    // The cuts include 0 and the full length, so one of the two reads can also be empty.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // A copy for each cut, so every round starts with the same purge still unacknowledged and
        // a count of zero.
        TelnetComPort split = state;
        Bytes data = take(split, Bytes(stream.begin(), stream.begin() + long(cut))).data;
        data = data + take(split, Bytes(stream.begin() + long(cut), stream.end())).data;
        EXPECT_EQ(data, (Bytes{'n', 'e', 255, 'w'})) << "cut at " << cut;
        EXPECT_EQ(split.purgesAcknowledged, 1u);
    }
    // The original state has seen no acknowledgement, since only its copies took the stream.
    // Without this call its data would still be dropped as stale.
    forgetTelnetPurges(state);
    EXPECT_EQ(take(state, {'x'}).data, Bytes{'x'}) << "a server that never acknowledges: data counts again";
}

}  // namespace
