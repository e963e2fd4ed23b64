#include "link/slot_commands.h"

#include <cstdio>

#include "core/number_text.h"
#include "link/console_out.h"
#include "link/port.h"

using namespace platform;
using namespace core;

namespace serial_link {

namespace {

void logCommandBytes(ServiceLog& log, const char* command, int length) {
    logText(log, "\nreadRam: ");
    for (int i = 0; i < length; ++i) {
        logPrintf(log, "%02x ", unsigned(static_cast<unsigned char>(command[i])));
    }
}

// Only a log that records the wire (kt7 --log) counts the tries.
void logTry(ServiceLog& log, const char* what, int attempt, int tries) {
    if (log.wireDetail) {
        logPrintf(log, "\n%s try %d of %d\n", what, attempt + 1, tries);
    }
}

// A failed write still goes on to its read, as the line may have taken the
// command; a line that never went quiet ends the try at once.
bool sendCommand(SerialPort& port, ServiceLog& log, const char* command, int length) {
    SendResult sent = sendAfterPurge(port, log, command, length);
    if (sent == SendResult::WriteFailed) {
        logText(log, "\nFehler beim Senden\n");
    }
    return sent != SendResult::LineNotQuiet;
}

}  // namespace

int formatReadCommand(char (&command)[commandSize], int address) {
    // Address 5 gives R00005 and CR, seven characters.
    return std::snprintf(command, commandSize, readCommandFormat, address, readCommandEnd);
}

int formatWriteCommand(char (&command)[commandSize], int address, int32_t value) {
    // Address 5 and value 42 give W, two characters for the address, a space, five for the value
    // and LF: 10 in all.
    return std::snprintf(command, commandSize, writeCommandFormat, address, int(value));
}

namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool holdsLineEnd(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (isLineEnd(text[i])) {
            return true;
        }
    }
    return false;
}

struct TryResult {
    SlotFailure failure;
    int32_t value;
    char received[replyWithEndLength];
    int receivedCount;
    const char* lineErrorKind;
};

// The reply of one try: five characters by readBuf, then the two that close it.
TryResult readReply(SerialPort& port, ServiceLog& log) {
    TryResult result = {SlotFailure::NothingCame, 0, {}, 0, nullptr};
    char* reply = result.received;
    int came = 0;
    if (readBuf(port, log, reply, replyLength, &came) != 1) {
        result.receivedCount = came;
        result.failure = came == 0 ? SlotFailure::NothingCame : SlotFailure::Malformed;
        return result;
    }
    result.receivedCount = replyLength;
    char ending[replyEndLength];
    int endCount = readReplyEnd(port, ending);
    for (int i = 0; i < endCount; ++i) {
        reply[replyLength + i] = ending[i];
    }
    result.receivedCount += endCount;
    logWireBytes(log, "reply end", ending, endCount);
    bool valueChars = convertConsoleReply(reply, replyLength, &result.value);
    // The ending's values are free but for a digit or a sign, the mark of a
    // reply pushed out of step; one that is late or missing is no such mark.
    if (holdsLineEnd(reply, replyLength) || !replyEndAccepted(ending, size_t(endCount))) {
        result.failure = SlotFailure::OutOfStep;
    } else if (!valueChars) {
        result.failure = SlotFailure::Malformed;
    } else {
        result.failure = SlotFailure::None;
    }
    return result;
}

// The reply of one try, failed whatever it holds when the driver reported a
// line error while it came: a byte lost or garbled on the line may still
// leave five characters that look like a value.
TryResult readReplyWatched(SerialPort& port, ServiceLog& log) {
    SerialLineErrors before = port.lineErrors;
    TryResult result = readReply(port, log);
    const char* kind = grownLineErrorKind(before, port.lineErrors);
    if (kind != nullptr) {
        result.failure = SlotFailure::LineError;
        result.lineErrorKind = kind;
        if (log.wireDetail) {
            logPrintf(log, "\nline error: %s\n", kind);
        }
    }
    return result;
}

void tellOfTry(SlotRead& read, const TryResult& result) {
    if (result.failure == SlotFailure::NothingCame && read.failure != SlotFailure::None &&
        read.failure != SlotFailure::NothingCame) {
        return;
    }
    read.failure = result.failure;
    read.lineErrorKind = result.lineErrorKind;
    read.receivedCount = result.receivedCount;
    for (int i = 0; i < result.receivedCount; ++i) {
        read.received[i] = result.received[i];
    }
}

}  // namespace

SlotRead readSlot(SerialPort& port, ServiceLog& log, int address, int tries) {
    char command[commandSize];
    int length = formatReadCommand(command, address);
    logCommandBytes(log, command, length);
    SlotRead read = {false, failedRead};
    read.failure = SlotFailure::NothingCame;
    for (int attempt = 0; attempt < tries; ++attempt) {
        read.triesMade = attempt + 1;
        if (attempt > 0) {
            letLineGoQuiet(port, log, QuietWait::Quiet);
        }
        logTry(log, "read", attempt, tries);
        if (!sendCommand(port, log, command, length)) {
            continue;
        }
        pauseMilliseconds(settleMilliseconds);
        // A malformed reply (a late tail of an earlier reply, a garbled one)
        // is a failed try like a missing one.
        TryResult result = readReplyWatched(port, log);
        if (result.failure == SlotFailure::None) {
            read.ok = true;
            read.value = result.value;
            read.failure = SlotFailure::None;
            break;
        }
        tellOfTry(read, result);
    }
    if (read.triesMade > 1 || !read.ok) {
        // The answer to a retry, or a late answer to the last try, may still come.
        letLineGoQuiet(port, log, QuietWait::QuietAfterRetry);
    }
    return read;
}

int32_t readRam(SerialPort& port, ServiceLog& log, int address) {
    SlotRead read = readSlot(port, log, address);
    return read.ok ? read.value : failedRead;
}

namespace {

// The lone CR's check, unless the controller is known to leave it unanswered;
// false only when the replies may be out of step.
bool checkStep(SerialPort& port, ServiceLog& log, TransferLine& line) {
    if (!line.probeAnswered) {
        return true;
    }
    core::StepCheck check = bringLineInStep(port, log);
    line.probeAnswered = check != core::StepCheck::NoAnswer;
    return check != core::StepCheck::OutOfStep;
}

// The controller's answer to a write, so that none of it lands in the read-back.
bool takeWriteAnswer(SerialPort& port, ServiceLog& log, TransferLine& line) {
    bool waitLong = line.writesAnswered || !line.probeAnswered;
    if (waitLong && awaitWriteAnswer(port, log)) {
        return true;
    }
    line.writesAnswered = false;
    return checkStep(port, log, line);
}

bool writeSlotWith(SerialPort& port, ServiceLog& log, TransferLine& line, int address, int32_t value) {
    char command[commandSize];
    int length = formatWriteCommand(command, address, value);
    for (int attempt = 0; attempt < slotTries; ++attempt) {
        logTry(log, "write", attempt, slotTries);
        if (!sendCommand(port, log, command, length)) {
            continue;
        }
        pauseMilliseconds(settleMilliseconds);
        if (!takeWriteAnswer(port, log, line)) {
            continue;
        }
        SlotRead readBack = readSlot(port, log, address);
        line.stepInDoubt = line.stepInDoubt || readBack.triesMade > 1 || !readBack.ok;
        if (readBack.ok && readBack.value == value) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool writeSlot(SerialPort& port, ServiceLog& log, int address, int32_t value) {
    TransferLine line;
    return writeSlotWith(port, log, line, address, value);
}

int writeRam(SerialPort& port, ServiceLog& log, int address, int32_t value) {
    consolePrintf(writeRamLineFormat, int(value), address);
    return writeSlot(port, log, address, value) ? 1 : 0;
}

TransferLine startTransfer(StepAtStart start) {
    TransferLine line;
    line.stepInDoubt = start == StepAtStart::Checked;
    return line;
}

bool endTransfer(SerialPort& port, ServiceLog& log, TransferLine& line) {
    if (line.stepInDoubt && !line.outOfStep) {
        line.stepInDoubt = false;
        line.outOfStep = !checkStep(port, log, line);
    }
    return !line.outOfStep;
}

namespace {

SlotRead stepLostRead(const TransferLine& line) {
    SlotRead read = {false, failedRead};
    read.failure = SlotFailure::StepLost;
    read.stepLostAfter = line.lastSlot;
    return read;
}

}  // namespace

SlotRead readSlotInTransfer(SerialPort& port, ServiceLog& log, TransferLine& line, int address) {
    if (!endTransfer(port, log, line)) {
        return stepLostRead(line);
    }
    SlotRead read = readSlot(port, log, address);
    line.stepInDoubt = read.triesMade > 1 || !read.ok;
    if (read.ok) {
        line.lastSlot = address;
    }
    return read;
}

bool writeSlotInTransfer(SerialPort& port, ServiceLog& log, TransferLine& line, int address, int32_t value) {
    if (!endTransfer(port, log, line)) {
        return false;
    }
    bool confirmed = writeSlotWith(port, log, line, address, value);
    line.stepInDoubt = line.stepInDoubt || !confirmed;
    if (confirmed) {
        line.lastSlot = address;
    }
    return confirmed;
}

}  // namespace serial_link
