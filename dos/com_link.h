#pragma once
// The controller link of nvservice-dos: commands go out through the serial
// device "com1", replies are taken from the COM1 chip by polling its registers.
#include <cstddef>
#include <cstdint>
#include "core/number_text.h"
#include "platform/pc/pc.h"

namespace dos {

// A receive wait: about 0.2 s of status reads.
constexpr int32_t receivePollLimit = 50000;
constexpr int32_t pollsPerSecond = 5 * receivePollLimit;
constexpr int replyLength = 5;
// The line counts as quiet once no character has come for 1.25 s, longer than
// a controller that takes up to a second over each write leaves between its
// answers; the 64 writes that go out back to back may keep it busy for a
// minute, so letting it go quiet ends only after that.
constexpr int32_t quietLineReads = pollsPerSecond * 5 / 4;
constexpr int32_t settleReadLimit = 64 * pollsPerSecond + quietLineReads;
// The controller's short answer to a lone CR comes after every reply it still
// owes, within this; the line is quiet after it for a receive wait.
constexpr int32_t stepAnswerReads = 6 * pollsPerSecond;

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
    // Set when a failed read may have left replies owed that the next read
    // would take for its own: characters came after the lone CR that takes
    // them, but not its answer.
    bool stepInDoubt;
    // The five characters received after the last read command.
    char replyText[replyLength];
};
extern ComLink comLink;

// What readSlot got: `number` is the converted reply (0 when it is no number).
// A reply counts only as a number that fits a slot (0..65535) followed by
// two characters that close it (CR LF, LF CR, CR ">", blanks: no digit or
// sign); anything else (no number, out of range, a missing ending or a value
// character in it) is a read error: holdsValue is false and errorFlag is set.
// After a read error the line is brought in step (bringLineInStep) before the
// command ends.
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
// Sends a lone CR and takes what comes until the controller's short answer
// has come and the line is quiet.
core::StepCheck bringLineInStep();
SlotReply readSlot(uint8_t address);
void writeSlot(uint8_t address, uint16_t value);

}  // namespace dos
