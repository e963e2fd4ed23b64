/*
 * Decodes a Telnet stream byte by byte, parting serial data from commands, and negotiates the line
 * settings. startTelnetComPort must come first: it clears the state and writes the opening offers.
 * takeTelnetBytes then runs received bytes through takeByte, whose position is kept in
 * TelnetComPort, so a command may be split across calls. The server's DO for the COM port option
 * triggers the settings, their replies are matched against comPortSettings, and checkReady moves
 * the stage on after each batch. The caller has to send what is written to the answer buffer, or
 * the negotiation stalls.
 */
#include "platform/serial/telnet_com_port.h"

#include <cstdio>

namespace platform {

using namespace telnet;

// The index here is also the index into TelnetComPort::acknowledged, and the units complete the
// sentence built in takeSubnegotiation.
const ComPortSetting comPortSettings[comPortSettingCount] = {
    {setBaudRate, 1200, "baud"},
    {setDataSize, 8, "data bits"},
    {setParity, parityNone, "as parity (1 is none)"},
    {setStopSize, 1, "stop bit(s)"},
    {setControl, controlNoFlow, "as flow control (1 is none)"},
};

namespace {

struct Output {
    unsigned char* bytes;
    size_t capacity;
    size_t length;
};

// Bytes beyond the capacity are dropped without a sign, so a buffer that is too small yields a
// cut-off command rather than an overrun.
void put(Output& out, unsigned char byte) {
    if (out.length < out.capacity) {
        out.bytes[out.length++] = byte;
    }
}

// Data passes only when no purge is outstanding: with 2 requested and 1 acknowledged it is
// discarded. The counts are compared per byte, so data after an acknowledgement in the same batch
// is kept.
void putData(const TelnetComPort& state, Output& data, unsigned char byte) {
    if (state.purgesAcknowledged >= state.purgesRequested) {
        put(data, byte);
    }
}

void putCommand(Output& out, unsigned char verb, unsigned char option) {
    put(out, IAC);
    put(out, verb);
    put(out, option);
}

// IAC SB COM-PORT-OPTION command value... IAC SE, the value's 255s doubled.
void putSubnegotiation(Output& out, unsigned char command, const unsigned char* value, size_t valueLength) {
    put(out, IAC);
    put(out, SB);
    put(out, optionComPort);
    put(out, command);
    for (size_t i = 0; i < valueLength; ++i) {
        put(out, value[i]);
        // A lone 255 in the value would be read as the start of a command and end the
        // subnegotiation early.
        if (value[i] == IAC) {
            put(out, IAC);
        }
    }
    put(out, IAC);
    put(out, SE);
}

// The baud rate travels in four bytes, most significant first; the rest in one.
size_t valueBytes(const ComPortSetting& setting, unsigned char* value) {
    if (setting.command != setBaudRate) {
        value[0] = static_cast<unsigned char>(setting.value);
        return 1;
    }
    for (int i = 0; i < 4; ++i) {
        value[i] = static_cast<unsigned char>(setting.value >> (24 - 8 * i));
    }
    return 4;
}

// Writes 38 bytes: 10 for the baud rate and 7 for each of the four other settings. This fits in
// telnetAnswerOverhead.
void putSettings(TelnetComPort& state, Output& out) {
    for (const ComPortSetting& setting : comPortSettings) {
        unsigned char value[4];
        putSubnegotiation(out, setting.command, value, valueBytes(setting, value));
    }
    state.settingsSent = true;
}

// The first reason is kept, since later refusals often follow from it. Refused is final until
// startTelnetComPort, and a port that was already Ready can still end up here.
void refuse(TelnetComPort& state, const char* why) {
    if (state.stage != ComPortStage::Refused) {
        state.stage = ComPortStage::Refused;
        std::snprintf(state.refusal, sizeof state.refusal, "%s", why);
    }
}

// Ready needs both directions binary, the COM port option accepted and the five settings
// confirmed, in whatever order they arrive. It is entered only from Negotiating, so a refusal in
// the same batch wins.
void checkReady(TelnetComPort& state) {
    if (state.stage != ComPortStage::Negotiating || !state.weBinary || !state.theyBinary || !state.weComPort) {
        return;
    }
    for (bool acknowledged : state.acknowledged) {
        if (!acknowledged) {
            return;
        }
    }
    state.stage = ComPortStage::Ready;
}

// The server asks us to do an option (DO) or not to (DONT). We asked for
// BINARY and COM-PORT-OPTION at the start, so a DO of those is the answer and
// needs none; every other option is refused.
void takeDo(TelnetComPort& state, Output& out, unsigned char option) {
    if (option == optionBinary) {
        state.weBinary = true;
    } else if (option == optionComPort) {
        state.weComPort = true;
        // A repeated DO must not send the settings again; the answer buffer has room for them
        // once.
        if (!state.settingsSent) {
            putSettings(state, out);
        }
    } else {
        putCommand(out, WONT, option);
    }
}

void takeDont(TelnetComPort& state, unsigned char option) {
    if (option == optionBinary) {
        refuse(state, "the server refused binary transmission (Telnet BINARY)");
    } else if (option == optionComPort) {
        refuse(state,
               "the server does not take line settings (it refused RFC 2217 COM-PORT-OPTION); "
               "a raw TCP port is named tcp://HOST:PORT");
    }
    // Any other option is off already, as we never offer one: nothing to answer.
}

// Binary was asked for with DO at the start, so this WILL is the reply and needs no answer.
// Anything else the server offers is turned down.
void takeWill(TelnetComPort& state, Output& out, unsigned char option) {
    if (option == optionBinary) {
        state.theyBinary = true;
    } else {
        putCommand(out, DONT, option);
    }
}

// Other options were never asked for, so a WONT for them changes nothing.
void takeWont(TelnetComPort& state, unsigned char option) {
    if (option == optionBinary) {
        refuse(state, "the server refused to send in binary (Telnet BINARY)");
    }
}

void takeOption(TelnetComPort& state, Output& out, unsigned char verb, unsigned char option) {
    switch (verb) {
    case DO:
        takeDo(state, out, option);
        break;
    case DONT:
        takeDont(state, option);
        break;
    case WILL:
        takeWill(state, out, option);
        break;
    default:
        takeWont(state, option);
        break;
    }
}

// Reads the value most significant byte first, after the option and command bytes: 0, 0, 4, 176
// gives 4 * 256 + 176 = 1200. A reply cut short yields only the bytes present, and an empty one
// yields 0.
uint32_t subValue(const TelnetComPort& state, const ComPortSetting& setting) {
    size_t length = setting.command == setBaudRate ? 4 : 1;
    uint32_t value = 0;
    for (size_t i = 0; i < length && 2 + i < state.subLength; ++i) {
        value = value << 8 | state.sub[2 + i];
    }
    return value;
}

// A COM-PORT-OPTION answer: an acknowledged setting must be the one asked for.
// Notifications (line and modem state, signature, flow control) are not needed.
void takeSubnegotiation(TelnetComPort& state) {
    if (state.subLength < 2 || state.sub[0] != optionComPort || state.subOverflow) {
        return;
    }
    unsigned char command = state.sub[1];
    // Handled before the settings because purges are acknowledged in any stage, while setting
    // replies count only during the negotiation.
    if (command == purgeData + serverReplyOffset) {
        ++state.purgesAcknowledged;
        return;
    }
    for (int i = 0; i < comPortSettingCount; ++i) {
        const ComPortSetting& setting = comPortSettings[i];
        if (command != setting.command + serverReplyOffset || state.stage != ComPortStage::Negotiating) {
            continue;
        }
        uint32_t value = subValue(state, setting);
        if (value == setting.value) {
            state.acknowledged[i] = true;
            continue;
        }
        // A server that answers 9600 to the request for 1200 gives "it set 9600 baud where 1200
        // was asked".
        char why[sizeof state.refusal];
        std::snprintf(why, sizeof why, "the server refused the line settings: it set %u %s where %u was asked",
                      unsigned(value), setting.unit, unsigned(setting.value));
        refuse(state, why);
    }
}

// Keeps the first 64 bytes and marks the rest as overflow, which makes takeSubnegotiation discard
// the whole message. Decoding goes on meanwhile, so the end is still found.
void appendSub(TelnetComPort& state, unsigned char byte) {
    if (state.subLength < telnetSubnegotiationCapacity) {
        state.sub[state.subLength++] = byte;
    } else {
        state.subOverflow = true;
    }
}

using Decode = TelnetComPort::Decode;

// One byte of the stream; a data byte goes to `data`.
void takeByte(TelnetComPort& state, unsigned char byte, Output& data, Output& answer) {
    switch (state.decode) {
    case Decode::Data:
        if (byte == IAC) {
            state.decode = Decode::Command;
        } else {
            putData(state, data, byte);
        }
        break;
    case Decode::Command:
        state.decode = Decode::Data;
        if (byte == IAC) {
            // A doubled 255 is one data byte and is subject to the purge rule like the others.
            putData(state, data, IAC);
        } else if (byte >= WILL) {
            state.verb = byte;
            state.decode = Decode::Option;
        } else if (byte == SB) {
            state.subLength = 0;
            state.subOverflow = false;
            state.decode = Decode::Sub;
        }
        // NOP, GA, DM, AYT and the like carry nothing for the line.
        break;
    case Decode::Option:
        takeOption(state, answer, state.verb, byte);
        state.decode = Decode::Data;
        break;
    case Decode::Sub:
        if (byte == IAC) {
            state.decode = Decode::SubCommand;
        } else {
            appendSub(state, byte);
        }
        break;
    case Decode::SubCommand:
        if (byte == IAC) {
            appendSub(state, IAC);
            state.decode = Decode::Sub;
        } else {
            // IAC SE ends it; any other command ends a broken one all the same.
            takeSubnegotiation(state);
            state.decode = Decode::Data;
        }
        break;
    }
}

}  // namespace

// Writes nine bytes, three commands of three, so `capacity` must be at least 9 for a complete
// opening.
size_t startTelnetComPort(TelnetComPort& state, unsigned char* out, size_t capacity) {
    state = TelnetComPort{};
    Output start{out, capacity, 0};
    putCommand(start, WILL, optionComPort);
    putCommand(start, WILL, optionBinary);
    putCommand(start, DO, optionBinary);
    return start.length;
}

void takeTelnetBytes(TelnetComPort& state, const unsigned char* in, size_t count, unsigned char* data,
                     size_t* dataCount, unsigned char* answer, size_t* answerCount) {
    Output dataOut{data, count, 0};
    Output answerOut{answer, 3 * count + telnetAnswerOverhead, 0};
    for (size_t i = 0; i < count; ++i) {
        takeByte(state, in[i], dataOut, answerOut);
    }
    // Runs once per batch, so data decoded in the batch that completes the negotiation is handed
    // out as well.
    checkReady(state);
    *dataCount = dataOut.length;
    *answerCount = answerOut.length;
}

// `out` must be a separate buffer: after the first 255 the output runs ahead of the input and
// would overwrite unread bytes. The bytes 1, 255 become 1, 255, 255 and the result is 3.
size_t escapeTelnetData(const unsigned char* in, size_t count, unsigned char* out) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        out[length++] = in[i];
        if (in[i] == IAC) {
            out[length++] = IAC;
        }
    }
    return length;
}

// Data is left out from this call on, even before the seven bytes are sent. Each call needs its
// own acknowledgement before data flows again.
size_t telnetPurgeRequest(TelnetComPort& state, unsigned char* out, size_t capacity) {
    ++state.purgesRequested;
    Output request{out, capacity, 0};
    unsigned char value = purgeReceiveBuffer;
    putSubnegotiation(request, purgeData, &value, 1);
    return request.length;
}

// Only the outstanding requests are cancelled; data already left out is not brought back.
void forgetTelnetPurges(TelnetComPort& state) {
    state.purgesRequested = state.purgesAcknowledged;
}

}  // namespace platform
