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

void sendCommand(SerialPort& port, ServiceLog& log, const char* command, int length) {
    if (writeBuf(port, log, command, length) == 0) {
        logText(log, "\nFehler beim Senden\n");
    }
}

}  // namespace

int formatReadCommand(char (&command)[commandSize], int address) {
    return std::snprintf(command, commandSize, readCommandFormat, address, readCommandEnd);
}

int formatWriteCommand(char (&command)[commandSize], int address, int32_t value) {
    return std::snprintf(command, commandSize, writeCommandFormat, address, int(value));
}

SlotRead readSlot(SerialPort& port, ServiceLog& log, int address) {
    char command[commandSize];
    int length = formatReadCommand(command, address);
    logCommandBytes(log, command, length);
    for (int attempt = 0; attempt < slotTries; ++attempt) {
        sendCommand(port, log, command, length);
        pauseMilliseconds(settleMilliseconds);
        char reply[replyLength];
        if (readBuf(port, log, reply, replyLength) == 1) {
            return {true, convertLeadingDecimal(reply, replyLength)};
        }
    }
    return {false, failedRead};
}

int32_t readRam(SerialPort& port, ServiceLog& log, int address) {
    SlotRead read = readSlot(port, log, address);
    return read.ok ? read.value : failedRead;
}

int writeRam(SerialPort& port, ServiceLog& log, int address, int32_t value) {
    consolePrintf("Schreibe %5d in Adresse %2d\n", int(value), address);
    char command[commandSize];
    int length = formatWriteCommand(command, address, value);
    for (int attempt = 0; attempt < slotTries; ++attempt) {
        sendCommand(port, log, command, length);
        pauseMilliseconds(settleMilliseconds);
        SlotRead readBack = readSlot(port, log, address);
        if (readBack.ok && readBack.value == value) {
            return 1;
        }
    }
    return 0;
}
