#include "link/slot_commands.h"

#include <cstdio>

#include "core/number_text.h"
#include "link/console_out.h"
#include "link/port.h"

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
    return std::snprintf(command, commandSize, readCommandFormat, address, readCommandEnd);
}

int formatWriteCommand(char (&command)[commandSize], int address, int32_t value) {
    return std::snprintf(command, commandSize, writeCommandFormat, address, int(value));
}

SlotRead readSlot(SerialPort& port, ServiceLog& log, int address, int tries) {
    char command[commandSize];
    int length = formatReadCommand(command, address);
    logCommandBytes(log, command, length);
    for (int attempt = 0; attempt < tries; ++attempt) {
        logTry(log, "read", attempt, tries);
        if (!sendCommand(port, log, command, length)) {
            continue;
        }
        pauseMilliseconds(settleMilliseconds);
        char reply[replyLength];
        int32_t value = 0;
        // A malformed reply (a late tail of an earlier reply, a garbled one)
        // is a failed try like a missing one.
        if (readBuf(port, log, reply, replyLength) == 1 && convertConsoleReply(reply, replyLength, &value)) {
            return {true, value};
        }
    }
    return {false, failedRead};
}

int32_t readRam(SerialPort& port, ServiceLog& log, int address) {
    SlotRead read = readSlot(port, log, address);
    return read.ok ? read.value : failedRead;
}

bool writeSlot(SerialPort& port, ServiceLog& log, int address, int32_t value) {
    char command[commandSize];
    int length = formatWriteCommand(command, address, value);
    for (int attempt = 0; attempt < slotTries; ++attempt) {
        logTry(log, "write", attempt, slotTries);
        if (!sendCommand(port, log, command, length)) {
            continue;
        }
        pauseMilliseconds(settleMilliseconds);
        SlotRead readBack = readSlot(port, log, address);
        if (readBack.ok && readBack.value == value) {
            return true;
        }
    }
    return false;
}

int writeRam(SerialPort& port, ServiceLog& log, int address, int32_t value) {
    consolePrintf("Schreibe %5d in Adresse %2d\n", int(value), address);
    return writeSlot(port, log, address, value) ? 1 : 0;
}
