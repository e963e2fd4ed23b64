// COM1 of nvservice-dos on DOS itself: commands go out through the system's
// serial device "com1", replies come from the chip's registers, read with
// port input; MODE runs through "\COMMAND.COM" with the system's vectors.
#include "platform/pc/pc.h"
#include "platform/dosrt/dos_calls.h"

namespace platform {

namespace {

constexpr const char* comDeviceName = "com1";
constexpr const char* interpreterPath = "\\COMMAND.COM";
constexpr const char* modeCommandTail = "/C MODE com1:12,n,8,1";
constexpr uint16_t standardError = 2;

struct Com1 {
    bool open;
    uint16_t comDevice;
    uint16_t lastError;
} com1;

bool fail(uint16_t error) {
    com1.lastError = error;
    return false;
}

void swapInterruptVectors() {
    dosSwapVectors();
}

void runModeCommand() {
    // Whether the interpreter ran at all is not looked at: without it the
    // port stays as it was and start-up goes on.
    dosExecute(interpreterPath, modeCommandTail);
}

bool createComDevice() {
    DosResult created = dosCreate(comDeviceName);
    if (!created.ok) {
        return fail(created.value);
    }
    com1.comDevice = created.value;
    com1.open = true;
    return true;
}

bool closeDevice() {
    if (!com1.open) {
        return true;
    }
    com1.open = false;
    DosResult closed = dosClose(com1.comDevice);
    return closed.ok || fail(closed.value);
}

bool writeDevice(const char* bytes, size_t count) {
    DosResult written = dosWrite(com1.comDevice, bytes, static_cast<uint16_t>(count));
    if (!written.ok) {
        return fail(written.value);
    }
    // A driver that took fewer characters gave up on the port.
    return written.value == count || fail(dosErrorWriteFault);
}

uint8_t inPort(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
    return value;
}

const char* deviceName() {
    return comDeviceName;
}

const char* lastErrorText() {
    return dosErrorText(com1.lastError);
}

void writeError(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    dosWrite(standardError, text, static_cast<uint16_t>(length));
}

}  // namespace

const ComHardware dosComHardware = {swapInterruptVectors, runModeCommand, createComDevice, closeDevice,
                                    writeDevice,          inPort,         deviceName,      lastErrorText};

const char* dosComDeviceHelp() {
    return "the system's serial device COM1";
}

void dosReportUnusedArgument(const char* first) {
    writeError("nvservice-dos takes no arguments, so ");
    writeError(first);
    writeError(" was not used: COM1 is the system's serial device COM1\r\n");
}

void dosReportOpenFailure() {
    writeError("nvservice-dos: cannot open com1: ");
    writeError(lastErrorText());
    writeError("\r\n");
}

}  // namespace platform
