// Which backend a port's name belongs to: the first row whose test takes the
// name; the program's own backend takes every name the others leave but a
// name with another scheme ("telnet://..."), which no backend takes.
#include "platform/serial/serial_network.h"

#include <cstdio>
#include <cstring>

#include "platform/serial/serial_backend.h"

namespace platform {

namespace {

struct PortScheme {
    bool (*takes)(const char* portName);
    const SerialBackend* backend;
};

bool localName(const char* portName) {
    return !hasAddressScheme(portName);
}

const PortScheme portSchemes[] = {
    {isNetworkPortName, &networkSerialBackend},
    {localName, &systemSerialBackend},
};

const SerialBackend* backendForName(const char* portName) {
    for (const PortScheme& scheme : portSchemes) {
        if (scheme.takes(portName)) {
            return scheme.backend;
        }
    }
    return nullptr;
}

constexpr int unknownSchemeError = 1;

void refuseName(SerialPort& port, const char* name) {
    port.handle = invalidSerialHandle;
    port.backend = nullptr;
    port.lastError = unknownSchemeError;
    std::snprintf(port.problem, sizeof port.problem,
                  "%.*s names no kind of port: a serial device server's port is rfc2217://HOST:PORT or "
                  "tcp://HOST:PORT",
                  int(std::strcspn(name, ":") + 3), name);
}

}  // namespace

void openNetworkSerialPort(SerialPort& port, const char* name) {
    openSerialPortWith(networkSerialBackend, port, name);
}

void openAnySerialPort(SerialPort& port, const char* name) {
    const SerialBackend* backend = backendForName(name);
    if (backend == nullptr) {
        refuseName(port, name);
        return;
    }
    backend->prepare(name);
    openSerialPortWith(*backend, port, name);
}

}  // namespace platform
