#pragma once
// The controller link of nvservice-dos: commands go out through the serial
// device "com1", replies are taken from the COM1 chip by polling its registers.
#include <cstddef>
#include <cstdint>
#include "platform/pc/pc.h"

namespace dos {

constexpr int32_t receivePollLimit = 50000;
constexpr int replyLength = 5;
// The line counts as quiet once no character has come for two and a half
// receive waits (about 0.5 s), longer than a controller that answers its
// writes late leaves between them; letting it go quiet ends after this many
// status reads in all (about 2 s).
constexpr int32_t quietLineReads = receivePollLimit * 5 / 2;
constexpr int32_t settleReadLimit = 10 * receivePollLimit;

struct ComLink {
    platform::ComHardware hardware;
    bool errorFlag;
    // Set when the device did not take a command; the command in progress stops.
    bool sendFailed;
    // Set by a write command that went out; the next read lets the line go quiet first.
    bool writeAnswerPending;
    // Set when a receive of the last readSlot ran out of polls: the controller
    // did not answer in full.
    bool receiveTimedOut;
    // The five characters received after the last read command.
    char replyText[replyLength];
};
extern ComLink comLink;

// What readSlot got: `number` is the converted reply (0 when it is no number).
// A reply counts only as a number that fits a slot (0..65535) followed by
// two characters that close it (CR LF, LF CR, CR ">": no digit, sign or
// blank); anything else (no number, out of range, a missing ending or a value
// character in it) is a read error: holdsValue is false and errorFlag is set.
struct SlotReply {
    int32_t number;
    bool holdsValue;
    uint16_t value() const { return static_cast<uint16_t>(number); }
};

void useComHardware(const platform::ComHardware& hardware);
bool openLink();  // false: comDevice could not be opened
void closeLink();
bool sendText(const char* text);
uint8_t receiveChar();
void drainReceiver();
SlotReply readSlot(uint8_t address);
void writeSlot(uint8_t address, uint16_t value);

}  // namespace dos
