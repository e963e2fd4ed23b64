#pragma once
// One row per serial backend: the OS one (serial_posix.cpp, serial_win32.cpp)
// or the scripted one in its place, chosen when the program is linked, and the
// network one (serial_network.cpp) for kt7. An open puts its row into the
// port, and every operation of serial_port.h goes on to that row
// (serial_dispatch.cpp); serial_schemes.cpp picks the row by the port's name.
// A new backend is one more row and, where its ports have names of their own,
// one line in serial_schemes.cpp.
#include <cstdint>

#include "platform/serial/serial_port.h"

namespace platform {

struct SerialBackend {
    void (*prepare)(const char* portName);
    void (*open)(SerialPort& port, const char* portName);
    bool (*setTimeouts)(SerialPort& port, const CommTimeouts& timeouts);
    bool (*clearErrors)(SerialPort& port);
    bool (*flushInput)(SerialPort& port);
    bool (*read)(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead);
    bool (*write)(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten);
    bool (*close)(SerialPort& port);
};

// The program's own backend for local ports, from whichever of kt7serial and
// kt7serial_scripted it links.
extern const SerialBackend systemSerialBackend;
// Serial device servers' ports, from kt7serialnet.
extern const SerialBackend networkSerialBackend;

// Opens the port through this backend, which every later operation on the
// port then reaches.
void openSerialPortWith(const SerialBackend& backend, SerialPort& port, const char* portName);

}  // namespace platform
