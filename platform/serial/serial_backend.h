#pragma once
// The seam for a serial port that another backend than the program's own
// opened (a port of a serial device server): each operation of
// platform/serial/serial_port.h hands such a port on to the backend it names.
#include <cstdint>

#include "platform/serial/serial_port.h"

namespace platform {

struct SerialBackend {
    bool (*setTimeouts)(SerialPort& port, const CommTimeouts& timeouts);
    bool (*clearErrors)(SerialPort& port);
    bool (*read)(SerialPort& port, void* bytes, uint32_t count, uint32_t* bytesRead);
    bool (*write)(SerialPort& port, const void* bytes, uint32_t count, uint32_t* bytesWritten);
    bool (*flushInput)(SerialPort& port);
    bool (*close)(SerialPort& port);
};

}  // namespace platform
