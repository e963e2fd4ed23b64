// Which backend a port's name belongs to: the first row whose test takes the
// name; the program's own backend takes every name the others leave.
#include "platform/serial/serial_network.h"

#include "platform/serial/serial_backend.h"

namespace platform {

namespace {

struct PortScheme {
    bool (*takes)(const char* portName);
    const SerialBackend* backend;
};

bool anyName(const char*) {
    return true;
}

const PortScheme portSchemes[] = {
    {isNetworkPortName, &networkSerialBackend},
    {anyName, &systemSerialBackend},
};

const SerialBackend& backendForName(const char* portName) {
    for (const PortScheme& scheme : portSchemes) {
        if (scheme.takes(portName)) {
            return *scheme.backend;
        }
    }
    return systemSerialBackend;
}

}  // namespace

void openNetworkSerialPort(SerialPort& port, const char* name) {
    openSerialPortWith(networkSerialBackend, port, name);
}

void openAnySerialPort(SerialPort& port, const char* name) {
    const SerialBackend& backend = backendForName(name);
    backend.prepare(name);
    openSerialPortWith(backend, port, name);
}

}  // namespace platform
