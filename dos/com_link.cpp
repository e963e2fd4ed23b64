#include "dos/com_link.h"

#include <cstdio>
#include <cstring>
#include "core/number_text.h"

using namespace platform;
using namespace core;

namespace dos {

ComLink comLink;

namespace {

// Command forms on the wire; each is followed by a carriage return in a send of its own.
constexpr const char* readCommandForm = "R%u";
constexpr const char* writeCommandForm = "W%u %u";
constexpr const char* commandEnd = "\r";
constexpr int drainReads = 5;

bool sendCommand(const char* command) {
    return sendText(command) && sendText(commandEnd);
}

}  // namespace

void useComHardware(const ComHardware& hardware) {
    comLink = ComLink{};
    comLink.hardware = hardware;
}

bool openLink() {
    // The child must see the system's own interrupt routines, not ours.
    comLink.hardware.swapInterruptVectors();
    comLink.hardware.runModeCommand();
    comLink.hardware.swapInterruptVectors();
    return comLink.hardware.createComDevice();
}

void closeLink() {
    comLink.hardware.closeDevice();
}

bool sendText(const char* text) {
    if (!comLink.hardware.writeDevice(text, std::strlen(text))) {
        comLink.sendFailed = true;
        return false;
    }
    return true;
}

uint8_t receiveChar() {
    int32_t emptyReads = 0;
    for (;;) {
        if (comLink.hardware.inPort(lineStatusPort) & dataReadyBit) {
            return comLink.hardware.inPort(receiveBufferPort);
        }
        if (++emptyReads > receivePollLimit) {
            comLink.errorFlag = true;
            comLink.receiveTimedOut = true;
            return 0;
        }
    }
}

namespace {

// The device write returns once the driver has taken the characters, before
// they are on the line, so the controller's CR LF answer to the last write can
// come after the drain of the next read and land in its reply. What comes is
// thrown away until the line has been quiet for a while, within a bound that a
// line full of noise cannot stretch.
void letLineGoQuiet() {
    int32_t quietReads = 0;
    for (int32_t reads = 0; reads < settleReadLimit && quietReads < quietLineReads; ++reads) {
        if (comLink.hardware.inPort(lineStatusPort) & dataReadyBit) {
            comLink.hardware.inPort(receiveBufferPort);
            quietReads = 0;
        } else {
            ++quietReads;
        }
    }
}

}  // namespace

void drainReceiver() {
    for (int i = 0; i < drainReads; ++i) {
        comLink.hardware.inPort(receiveBufferPort);
    }
}

StepCheck bringLineInStep() {
    drainReceiver();
    // A device that takes nothing brings nothing either; the command's own send says so.
    if (!comLink.hardware.writeDevice(stepProbe, sizeof stepProbe - 1)) {
        return StepCheck::NoAnswer;
    }
    ReceivedTail tail;
    bool anyCame = false;
    int32_t quietReads = 0;
    for (int32_t reads = 0; reads < stepAnswerReads; ++reads) {
        if (comLink.hardware.inPort(lineStatusPort) & dataReadyBit) {
            keepInTail(tail, static_cast<char>(comLink.hardware.inPort(receiveBufferPort)));
            anyCame = true;
            quietReads = 0;
        } else if (++quietReads >= receivePollLimit && endsWithStepAnswer(tail)) {
            return StepCheck::InStep;
        }
    }
    return anyCame ? StepCheck::OutOfStep : StepCheck::NoAnswer;
}

namespace {

// A failed read may leave its reply owed: taken now, it reaches no later read.
SlotReply failedRead(int32_t number) {
    comLink.errorFlag = true;
    comLink.stepInDoubt = bringLineInStep() == StepCheck::OutOfStep;
    return SlotReply{number, false};
}

}  // namespace

SlotReply readSlot(uint8_t address) {
    comLink.sendFailed = false;
    comLink.receiveTimedOut = false;
    if (comLink.writeAnswerPending) {
        comLink.writeAnswerPending = false;
        letLineGoQuiet();
    }
    if (comLink.stepInDoubt) {
        comLink.stepInDoubt = bringLineInStep() == StepCheck::OutOfStep;
        if (comLink.stepInDoubt) {
            // What came is no reply to this read: the controller did not answer it.
            comLink.errorFlag = true;
            comLink.receiveTimedOut = true;
            return SlotReply{0, false};
        }
    }
    drainReceiver();
    char command[8];
    std::snprintf(command, sizeof command, readCommandForm, static_cast<unsigned>(address));
    if (!sendCommand(command)) {
        return SlotReply{0, true};
    }
    for (char& c : comLink.replyText) {
        c = static_cast<char>(receiveChar());
    }
    char ending[replyEndLength];
    for (char& c : ending) {
        c = static_cast<char>(receiveChar());
    }
    DosReply reply = convertDosReply(comLink.replyText, replyLength);
    // A value character after the five means they were not the whole value
    // (a sixth digit, a character doubled on the line); a missing ending set
    // errorFlag already.
    bool framed = !comLink.receiveTimedOut && replyEndAccepted(ending, replyEndLength);
    if (reply.kind != DosReplyKind::InRange || !framed) {
        return failedRead(reply.value);
    }
    return SlotReply{reply.value, true};
}

void writeSlot(uint8_t address, uint16_t value) {
    comLink.sendFailed = false;
    drainReceiver();
    char command[16];
    std::snprintf(command, sizeof command, writeCommandForm, static_cast<unsigned>(address),
                  static_cast<unsigned>(value));
    comLink.writeAnswerPending = sendCommand(command);
}

}  // namespace dos
