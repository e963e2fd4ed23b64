#pragma once
// Where a port name leads on a POSIX system: a name that holds "/" is a path
// used as it is; "comN" (any case, N from 1) is the N-th serial port
// /dev/ttyS<N-1>; any other name is a device in /dev ("ttyUSB0").
#include <cstddef>

namespace platform {

// false when the path does not fit `size`.
bool serialDevicePath(const char* portName, char* path, size_t size);

}  // namespace platform
