#include "link/port.h"

#include "core/number_text.h"
#include "link/console_out.h"

using namespace platform;

namespace serial_link {

namespace {

// In the order of TimeoutSet. Fields: read interval, read multiplier, read
// constant, write multiplier, write constant, all in ms.
constexpr CommTimeouts timeoutSets[] = {
    {500, 500, 500, 500, 10000},
    {10, 1, 10, 1, 10},
    {replyEndBoundMs, 0, replyEndBoundMs, 500, 10000},
    {0, 0, quietAfterFailureMs, 500, 10000},
    {0, 0, quietAfterRetryMs, 500, 10000},
    {0, 0, writeAnswerBoundMs, 500, 10000},
    {adapterDelayBoundMs, 0, adapterDelayBoundMs, 500, 10000},
};

constexpr int quietChunk = 64;

// One read under `set`, the normal set again afterwards; the bytes that came.
int readUnder(SerialPort& port, TimeoutSet set, char* buffer, int count) {
    // Stays 0 when the switch is refused, so a caller sees the same count as for a silent line.
    uint32_t bytesRead = 0;
    bool switched = setSerialTimeouts(port, timeoutsOf(set));
    if (switched) {
        readSerial(port, buffer, uint32_t(count), &bytesRead);
    }
    setSerialTimeouts(port, timeoutsOf(TimeoutSet::Normal));
    return int(bytesRead);
}

}  // namespace

// The enum value is the row number: TimeoutSet::Quiet is 3 and picks the row with
// quietAfterFailureMs.
const CommTimeouts& timeoutsOf(TimeoutSet set) {
    return timeoutSets[int(set)];
}

// The open failed at `port.problem`: the line the user has always seen, and why apart from it.
int reportOpenFailure(SerialPort& port, const char* portName) {
    consolePrintf("Fehler beim Oefnnen von %s!\n", portName);
    reasonPrintf("%s\n", port.problem);
    return portOpenFailed;
}

void openSystemPort(SerialPort& port, const char* portName) {
    prepareSerialLine(portName);
    openSerialPort(port, portName);
}

bool openLine(SerialPort& port, const char* portName, PortOpener opener) {
    opener(port, portName);
    if (port.handle == invalidSerialHandle) {
        return false;
    }
    // Without its timeouts a read would wait for ever: such a port is not used.
    if (!setSerialTimeouts(port, timeoutsOf(TimeoutSet::Normal))) {
        closeSerialPort(port);
        return false;
    }
    return true;
}

int openPort(SerialPort& port, const char* portName, ServiceLog& log) {
    consolePrintf("\n\nusing Port %s\n\n", portName);
    logPrintf(log, "using Port %s\n", portName);
    if (!openLine(port, portName)) {
        return reportOpenFailure(port, portName);
    }
    consolePrintf("%s geoeffnet. Hdl=%d\n", portName, int(port.handle));
    return portOpened;
}

bool closePort(SerialPort& port) {
    return closeSerialPort(port);
}

PurgeResult purgeInput(SerialPort& port) {
    // Under the normal set each empty read would wait a second: no purge then.
    if (!setSerialTimeouts(port, timeoutsOf(TimeoutSet::Purge))) {
        return PurgeResult::TimeoutsRefused;
    }
    char scratch;
    uint32_t bytesRead = 0;
    int purged = 0;
    // The limit is tested before the read, so no byte is taken past the 256th. Silence and a
    // failed read both end the loop early and count as Quiet.
    while (purged < purgeByteLimit && readSerial(port, &scratch, 1, &bytesRead) && bytesRead == 1) {
        ++purged;
    }
    // Put back before the verdict, since the reply is read next under the normal set; a refusal
    // here hides even NeverQuiet.
    if (!setSerialTimeouts(port, timeoutsOf(TimeoutSet::Normal))) {
        return PurgeResult::TimeoutsRefused;
    }
    return purged < purgeByteLimit ? PurgeResult::Quiet : PurgeResult::NeverQuiet;
}

SendResult sendAfterPurge(SerialPort& port, ServiceLog& log, const char* bytes, int count) {
    if (!clearSerialErrors(port)) {
        logPrintf(log, "writeBuf: %s\n", port.problem);
    }
    if (port.flushesInput) {
        if (!flushSerialInput(port)) {
            logPrintf(log, "writeBuf: %s\n", port.problem);
        }
    } else {
        // Only a line that stays noisy stops the send; refused timeouts are logged and the command
        // still goes out.
        switch (purgeInput(port)) {
        case PurgeResult::Quiet:
            break;
        case PurgeResult::TimeoutsRefused:
            logPrintf(log, "writeBuf: %s\n", port.problem);
            break;
        case PurgeResult::NeverQuiet:
            logPrintf(log, "\npurgeInput: Leitung nach %d Bytes nicht ruhig, nichts gesendet\n", purgeByteLimit);
            return SendResult::LineNotQuiet;
        }
    }
    uint32_t bytesWritten = 0;
    bool written = writeSerial(port, bytes, uint32_t(count), &bytesWritten);
    logPrintf(log, "\nGeschriebene Bytes: %d\n", int(bytesWritten));
    logWireBytes(log, "sent", bytes, int(bytesWritten));
    return written ? SendResult::Sent : SendResult::WriteFailed;
}

int writeBuf(SerialPort& port, ServiceLog& log, const char* bytes, int count) {
    return sendAfterPurge(port, log, bytes, count) == SendResult::Sent ? 1 : 0;
}

int readBuf(SerialPort& port, ServiceLog& log, char* buffer, int count, int* came) {
    if (!clearSerialErrors(port)) {
        logPrintf(log, "readBuf: %s\n", port.problem);
    }
    uint32_t bytesRead = 0;
    bool read = readSerial(port, buffer, uint32_t(count), &bytesRead);
    logPrintf(log, "readBuf erg=%d bytesread=%d\n", read ? 1 : 0, int(bytesRead));
    logWireBytes(log, "received", buffer, int(bytesRead));
    if (came != nullptr) {
        *came = int(bytesRead);
    }
    return int(bytesRead) == count ? 1 : 0;
}

int readReplyEnd(SerialPort& port, char (&ending)[2]) {
    return readUnder(port, TimeoutSet::ReplyEnd, ending, 2);
}

bool letLineGoQuiet(SerialPort& port, ServiceLog& log, QuietWait wait) {
    TimeoutSet set = wait == QuietWait::Quiet ? TimeoutSet::Quiet : TimeoutSet::QuietAfterRetry;
    // Each read lasts at most the quiet period, so the count of reads bounds the time.
    uint32_t period = timeoutsOf(set).readTotalTimeoutConstant;
    // With the periods of 100 and 220 ms this gives 30 and 13 reads, thus at most 3000 and 2860
    // ms.
    uint32_t reads = quietBoundMs / period;
    for (uint32_t i = 0; i < reads; ++i) {
        char discarded[quietChunk];
        // A full chunk returns before the period is over, so steady noise can end the loop sooner,
        // after 30 chunks of 64 bytes under the Quiet set.
        int count = readUnder(port, set, discarded, quietChunk);
        if (count == 0) {
            return true;
        }
        logWireBytes(log, "discarded", discarded, count);
    }
    return false;
}

bool awaitWriteAnswer(SerialPort& port, ServiceLog& log) {
    char answer[quietChunk];
    int count = readUnder(port, TimeoutSet::WriteAnswer, answer, 1);
    if (count == 0) {
        return false;
    }
    while (count < quietChunk && answer[count - 1] != '\n' &&
           readUnder(port, TimeoutSet::AnswerGap, answer + count, 1) == 1) {
        ++count;
    }
    logWireBytes(log, "answer", answer, count);
    return true;
}

core::StepCheck bringLineInStep(SerialPort& port, ServiceLog& log) {
    switch (sendAfterPurge(port, log, core::stepProbe, 1)) {
    case SendResult::Sent:
        break;
    case SendResult::WriteFailed:
        return core::StepCheck::NoAnswer;  // a line that takes nothing brings nothing either
    case SendResult::LineNotQuiet:
        return core::StepCheck::OutOfStep;
    }
    core::ReceivedTail tail;
    bool anyCame = false;
    // One character a read, so that the answer is taken the moment it is
    // whole; each empty read lasts quietAfterRetryMs, which bounds the wait.
    uint32_t emptyReads = 0;
    for (int taken = 0; taken < stepAnswerByteLimit && emptyReads < stepAnswerBoundMs / quietAfterRetryMs;) {
        char c;
        if (readUnder(port, TimeoutSet::QuietAfterRetry, &c, 1) == 0) {
            ++emptyReads;
            continue;
        }
        ++taken;
        anyCame = true;
        logWireBytes(log, "step answer", &c, 1);
        core::keepInTail(tail, c);
        if (core::endsWithStepAnswer(tail)) {
            return core::StepCheck::InStep;
        }
    }
    return anyCame ? core::StepCheck::OutOfStep : core::StepCheck::NoAnswer;
}

}  // namespace serial_link
