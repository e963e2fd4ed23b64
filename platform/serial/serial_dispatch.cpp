// The operations of serial_port.h, each handed on to the backend that opened
// the port; a port never opened goes to the program's own backend, which
// refuses it as not open.
#include "platform/serial/serial_backend.h"

namespace platform {

namespace {

const SerialBackend& backendOf(const SerialPort& port) {
    return port.backend != nullptr ? *port.backend : systemSerialBackend;
}

}  // namespace

void openSerialPortWith(const SerialBackend& backend, SerialPort& port, const char* portName) {
    port.backend = &backend;
    port.lineErrors = SerialLineErrors{};
    port.lineWatch = LineErrorWatch{};
    backend.open(port, portName);
    if (port.handle == invalidSerialHandle) {
        port.backend = nullptr;  // a port that did not open is the program's own, closed
    }
}

void prepareSerialLine(const char* portName) {
    systemSerialBackend.prepare(portName);
}

void openSerialPort(SerialPort& port, const char* portName) {
    openSerialPortWith(systemSerialBackend, port, portName);
}

bool setSerialTimeouts(SerialPort& port, const CommTimeouts& timeouts) {
    return backendOf(port).setTimeouts(port, timeouts);
}

bool clearSerialErrors(SerialPort& port) {
    return backendOf(port).clearErrors(port);
}

bool flushSerialInput(SerialPort& port) {
    return backendOf(port).flushInput(port);
}

bool readSerial(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead) {
    return backendOf(port).read(port, bytes, count, bytesRead);
}

bool writeSerial(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten) {
    return backendOf(port).write(port, bytes, count, bytesWritten);
}

bool closeSerialPort(SerialPort& port) {
    return backendOf(port).close(port);
}

}  // namespace platform
