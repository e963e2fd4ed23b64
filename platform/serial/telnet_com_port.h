#pragma once
// The client side of a serial port reached through a serial device server
// that speaks Telnet with the COM-PORT-OPTION (RFC 854, 856, 2217): the
// negotiation, the line settings the controller needs (1200 baud 8N1, no flow
// control) and their acknowledgements, the purge of the server's receive
// buffer, and the escaping of byte 255 both ways. No sockets here: bytes in,
// bytes out, so that every rule can be driven by a test.
#include <cstddef>
#include <cstdint>

namespace platform {

namespace telnet {

constexpr unsigned char IAC = 255;
constexpr unsigned char DONT = 254;
constexpr unsigned char DO = 253;
constexpr unsigned char WONT = 252;
constexpr unsigned char WILL = 251;
constexpr unsigned char SB = 250;
constexpr unsigned char SE = 240;

constexpr unsigned char optionBinary = 0;
constexpr unsigned char optionComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers each
// with the same number plus serverReplyOffset.
constexpr unsigned char setBaudRate = 1;
constexpr unsigned char setDataSize = 2;
constexpr unsigned char setParity = 3;
constexpr unsigned char setStopSize = 4;
constexpr unsigned char setControl = 5;
constexpr unsigned char purgeData = 12;
constexpr unsigned char serverReplyOffset = 100;

constexpr unsigned char parityNone = 1;
constexpr unsigned char controlNoFlow = 1;
constexpr unsigned char purgeReceiveBuffer = 1;  // the server's buffer of bytes from the device

}  // namespace telnet

// The line the controller speaks, in the order the requests go out.
struct ComPortSetting {
    unsigned char command;  // telnet::setBaudRate ...
    uint32_t value;
    const char* unit;  // for the words when the server sets something else: "baud", "data bits"
};
constexpr int comPortSettingCount = 5;
extern const ComPortSetting comPortSettings[comPortSettingCount];

enum class ComPortStage {
    Negotiating,  // waiting for the options and the acknowledgements
    Ready,        // binary both ways, every setting acknowledged as asked
    Refused,      // the server refused an option or set a value other than asked
};

constexpr size_t telnetSubnegotiationCapacity = 64;
// Room the answers to one call of takeTelnetBytes may need: every input byte
// can call for at most one three-byte answer, plus the five settings once.
constexpr size_t telnetAnswerOverhead = 80;

struct TelnetComPort {
    // Decoder: where the byte stream stands between calls.
    enum class Decode { Data, Command, Option, Sub, SubCommand } decode = Decode::Data;
    unsigned char verb = 0;  // WILL, WONT, DO or DONT awaiting its option
    unsigned char sub[telnetSubnegotiationCapacity] = {};
    size_t subLength = 0;
    bool subOverflow = false;

    // What each side does: ours (we WILL), theirs (they WILL).
    bool weBinary = false, weComPort = false, theyBinary = false;
    bool settingsSent = false;
    bool acknowledged[comPortSettingCount] = {};
    // Data before the acknowledgement of the last purge was sent before the
    // server emptied its buffer: it is stale and left out.
    uint32_t purgesRequested = 0;
    uint32_t purgesAcknowledged = 0;

    ComPortStage stage = ComPortStage::Negotiating;
    char refusal[160] = {};  // why, when Refused
};

// The bytes that open the negotiation (WILL COM-PORT-OPTION, WILL BINARY, DO
// BINARY); returns their count, at most `capacity`.
size_t startTelnetComPort(TelnetComPort& state, unsigned char* out, size_t capacity);

// Takes `count` bytes from the server. Data bytes (with IAC IAC as one 255)
// go to `data` (room for `count`), their number to `dataCount`; what the
// protocol wants answered goes to `answer` (room for 3 x count +
// telnetAnswerOverhead), its length to `answerCount`. Options other than
// BINARY and COM-PORT-OPTION are refused.
void takeTelnetBytes(TelnetComPort& state, const unsigned char* in, size_t count, unsigned char* data,
                     size_t* dataCount, unsigned char* answer, size_t* answerCount);

// Data to send, with every 255 doubled; `out` has room for 2 x count.
size_t escapeTelnetData(const unsigned char* in, size_t count, unsigned char* out);

// PURGE-DATA for the server's receive buffer. Until its acknowledgement
// comes, data from the server is left out (it was on its way before the
// purge); the acknowledgement counts up purgesAcknowledged.
size_t telnetPurgeRequest(TelnetComPort& state, unsigned char* out, size_t capacity);
// For a server that does not acknowledge purges: data counts again.
void forgetTelnetPurges(TelnetComPort& state);

}  // namespace platform
