/*
 * Plays a serial port and its peer entirely in memory, on a clock that moves only when a write, a
 * read or a pause adds time to it. A test sets up one shared line with replies, waiting input, a
 * peer callback or endless babble, and the code under test reaches that line through the backend
 * table. A write is recorded, moves the clock by its line time and then triggers the answer, whose
 * bytes enter the input queue stamped with future times. Reads take those bytes in order and jump
 * the clock to each arrival or to the end of a wait.
 */
#include "platform/serial/serial_scripted.h"

#include <cstdio>
#include <cstring>

#include "platform/serial/serial_backend.h"
#include "platform/serial/serial_timing.h"

namespace platform {

namespace {

ScriptedLine line;

// Needs both the port's handle and the line's own flag, so a port left open across
// resetScriptedLine counts as closed.
bool portIsOpen(const SerialPort& port) {
    return port.handle != invalidSerialHandle && line.open;
}

struct Arrival {
    ScriptedByte byte;
    bool babble;  // from the endless sender, not from the input queue
};

// The next byte the peer has for the input, and when it comes; false: none ever.
bool peekArrival(Arrival* next) {
    bool queued = line.inputCount > 0;
    if (queued) {
        *next = {line.input[line.inputHead], false};
    }
    // On equal times the queued byte goes first; babble fills in whenever the queue is empty.
    if (line.babbleEveryMicros > 0 && (!queued || line.nextBabbleMicros < next->byte.atMicros)) {
        *next = {{line.babbleByte, line.nextBabbleMicros}, true};
        return true;
    }
    return queued;
}

void takeArrival(const Arrival& taken) {
    if (taken.babble) {
        line.nextBabbleMicros += line.babbleEveryMicros;
        return;
    }
    line.inputHead = (line.inputHead + 1) % scriptedInputCapacity;
    --line.inputCount;
}

// Past the write limit nothing is recorded. Once the sent buffer is full, a write still gets an
// entry, but with its length cut to the room left, down to 0.
void recordWrite(const unsigned char* bytes, uint32_t count) {
    if (line.writeCount < scriptedWriteCapacity) {
        uint32_t room = scriptedSentCapacity - line.sentLength;
        uint32_t kept = count < room ? count : room;
        line.writes[line.writeCount++] = {line.sentLength, kept, line.nowMicros};
        std::memcpy(line.sent + line.sentLength, bytes, kept);
        line.sentLength += kept;
    }
}

// A peer replaces the reply queue entirely. Otherwise each write uses up one reply, even an empty
// one.
void answerWrite(const unsigned char* bytes, uint32_t count, int64_t startedAt) {
    if (line.peer != nullptr) {
        line.peer(line.peerContext, bytes, count, startedAt);
        return;
    }
    if (line.nextReply >= line.replyCount) {
        return;
    }
    const ScriptedReply& reply = line.replies[line.nextReply++];
    // writePort has already moved the clock past the write, so the delay counts from its end. At
    // 1200 baud with no delay, the first byte comes about 8.3 ms later, the second about 16.7 ms.
    int64_t first = line.nowMicros + int64_t(reply.delayMillis) * 1000;
    for (uint32_t i = 0; i < reply.length; ++i) {
        scriptedArrive(static_cast<unsigned char>(reply.bytes[i]), first + lineTimeMicros(i + 1, line.baud),
                       i == 0 ? reply.error : ScriptedLineError::None);
    }
}

void countLineError(SerialPort& port, ScriptedLineError error) {
    // In the order of ScriptedLineError.
    uint32_t SerialLineErrors::*const counts[] = {nullptr, &SerialLineErrors::framing, &SerialLineErrors::overrun,
                                                  &SerialLineErrors::parity, &SerialLineErrors::breaks};
    uint32_t SerialLineErrors::*count = counts[size_t(error)];
    if (count != nullptr) {
        ++(port.lineErrors.*count);
    }
}

void noteFailure(SerialPort& port, const char* problem) {
    port.lastError = scriptedError;
    std::snprintf(port.problem, sizeof port.problem, "%s", problem);
}

}  // namespace

ScriptedLine& scriptedLine() {
    return line;
}

void resetScriptedLine() {
    line = ScriptedLine{};
}

// A text of exactly scriptedReplySize characters fits, because the length is stored and no
// terminator is copied.
bool queueReply(const char* bytes, uint32_t delayMillis) {
    size_t length = std::strlen(bytes);
    if (line.replyCount >= scriptedReplyCapacity || length > scriptedReplySize) {
        return false;
    }
    ScriptedReply& reply = line.replies[line.replyCount++];
    std::memcpy(reply.bytes, bytes, length);
    reply.length = uint32_t(length);
    reply.delayMillis = delayMillis;
    reply.error = ScriptedLineError::None;
    return true;
}

bool queueReplyWithLineError(const char* bytes, ScriptedLineError error) {
    if (!queueReply(bytes)) {
        return false;
    }
    // queueReply has just appended the entry, so the last one is the right one. The error travels
    // with the first byte; an empty text would report none.
    line.replies[line.replyCount - 1].error = error;
    return true;
}

bool queueSilence() {
    return queueReply("");
}

void queueInput(const char* bytes) {
    for (; *bytes != '\0'; ++bytes) {
        scriptedArrive(static_cast<unsigned char>(*bytes), line.nowMicros);
    }
}

// The input is a ring: with the head at 4090 and 10 bytes waiting, the next goes to slot 4100 %
// 4096 = 4. Nothing is sorted, and only the head is looked at, so a byte stamped earlier than the
// one before it waits behind it.
bool scriptedArrive(unsigned char byte, int64_t atMicros, ScriptedLineError error) {
    if (line.inputCount >= scriptedInputCapacity) {
        ++line.inputDropped;
        return false;
    }
    line.input[(line.inputHead + line.inputCount) % scriptedInputCapacity] = {byte, atMicros, error};
    ++line.inputCount;
    return true;
}

void startBabble(int64_t everyMicros, unsigned char byte) {
    line.babbleEveryMicros = everyMicros;
    line.nextBabbleMicros = line.nowMicros;
    line.babbleByte = byte;
}

// The pointer leads into the shared line's buffer, so resetScriptedLine overwrites what it points
// to.
const unsigned char* writtenBytes(uint32_t index, uint32_t* length) {
    if (index >= line.writeCount) {
        *length = 0;
        return nullptr;
    }
    *length = line.writes[index].length;
    return line.sent + line.writes[index].offset;
}

namespace {

void prepareLine(const char*) {}

void openPort(SerialPort& port, const char*) {
    port.handle = invalidSerialHandle;
    // There is one line, so a second open fails until the first port is closed.
    if (line.openFails || line.open) {
        noteFailure(port, "scripted: the open fails");
        return;
    }
    line.open = true;
    port.handle = 3;
}

bool setTimeouts(SerialPort& port, const CommTimeouts& timeouts) {
    // Stored even when the setting is then refused, so later reads follow the new values.
    port.timeouts = timeouts;
    if (line.timeoutsFail) {
        noteFailure(port, "scripted: the timeouts are refused");
        return false;
    }
    return true;
}

bool clearErrors(SerialPort& port) {
    ++line.errorClears;
    if (line.clearFails) {
        noteFailure(port, "scripted: the errors cannot be cleared");
        return false;
    }
    return true;
}

bool flushInput(SerialPort&) {
    ++line.inputFlushes;
    Arrival next;
    // Drops only what has arrived by now; answers still on their way stay queued. Babble cannot
    // keep this loop going, as each byte taken moves its next time forward.
    while (peekArrival(&next) && next.byte.atMicros <= line.nowMicros) {
        takeArrival(next);
    }
    return true;
}

bool readPort(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead) {
    *bytesRead = 0;
    if (!portIsOpen(port)) {
        return false;
    }
    unsigned char* into = static_cast<unsigned char*>(bytes);
    ReadProgress progress = {line.nowMicros, line.nowMicros, 0};
    for (;;) {
        // Asked again after each byte and each wait, since both change what is left. With only a
        // 3000 ms total limit and no input, the first pass moves the clock by 3000000 and the
        // second stops with true and 0 bytes.
        ReadStep step = nextReadStep(port.timeouts, count, progress, line.nowMicros);
        if (step.stop) {
            return true;
        }
        Arrival next;
        // A byte due exactly when the wait ends still counts as in time.
        bool comes =
            peekArrival(&next) && (step.waitWithoutLimit || next.byte.atMicros - line.nowMicros <= step.waitMicros);
        if (!comes) {
            if (step.waitWithoutLimit) {
                // No byte will ever come and no limit applies, so a real read would hang; this one
                // fails and is counted. Bytes already taken stay in the buffer and in the count.
                ++line.endlessReads;
                return false;
            }
            line.nowMicros += step.waitMicros;
            continue;
        }
        takeArrival(next);
        // Input that was waiting before the read has an older time, and the clock must not run
        // backwards.
        if (next.byte.atMicros > line.nowMicros) {
            line.nowMicros = next.byte.atMicros;
        }
        countLineError(port, next.byte.error);
        into[progress.bytesSoFar++] = next.byte.byte;
        progress.lastByteAt = line.nowMicros;
        *bytesRead = progress.bytesSoFar;
    }
}

bool writePort(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    *bytesWritten = 0;
    if (!portIsOpen(port) || line.writesFail) {
        return false;
    }
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    // Recorded before the clock moves, so the entry carries the time the write began.
    recordWrite(from, count);
    int64_t startedAt = line.nowMicros;
    // Like the real port, a write returns once its bytes have left the line.
    line.nowMicros += lineTimeMicros(count, line.baud);
    *bytesWritten = count;
    // Must follow the clock's move: scripted replies are timed from the end of the write, while a
    // peer is told its start.
    answerWrite(from, count, startedAt);
    return true;
}

bool closePort(SerialPort& port) {
    if (!portIsOpen(port)) {
        return false;
    }
    line.open = false;
    port.handle = invalidSerialHandle;
    return true;
}

}  // namespace

const SerialBackend systemSerialBackend = {prepareLine, openPort, setTimeouts, clearErrors,
                                           flushInput,  readPort, writePort,   closePort};

void pauseMilliseconds(uint32_t milliseconds) {
    // Widened before multiplying, since 32 bits would overflow above 4294967 ms.
    line.nowMicros += int64_t(milliseconds) * 1000;
    line.pausedMicros += int64_t(milliseconds) * 1000;
}

bool portNameAllowed(const char*) {
    return true;
}

bool shortPortName(const char*, char*, size_t) {
    return false;
}

const char* portNameHelp() {
    return "any name: the line is scripted";
}

// The scripted line's problems are the script's own words.
void setPortProblemWords(ProblemWords) {}

}  // namespace platform
