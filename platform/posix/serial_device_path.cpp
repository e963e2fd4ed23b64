/*
 * Turns a port name into a device path by testing its form in a fixed order: first a slash, then
 * the COM pattern, and otherwise a plain name in /dev. A name that fails the COM test is no error
 * but falls through to the last case, so "com" and "com0" become /dev/com and /dev/com0.
 */
#include "platform/posix/serial_device_path.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// "com1", "COM2", ...: the DOS names of the PC's serial ports, numbered from 1.
bool comPortNumber(const char* name, long* number) {
    if (std::strlen(name) < 4) {
        return false;
    }
    const char* com = "com";
    for (int i = 0; i < 3; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
        if (c != com[i]) {
            return false;
        }
    }
    long value = 0;
    for (const char* digit = name + 3; *digit != '\0'; ++digit) {
        // Checked before the multiplication, this keeps value at 1000009 or less, far from
        // overflow.
        if (*digit < '0' || *digit > '9' || value > 100000) {
            return false;
        }
        value = value * 10 + (*digit - '0');
    }
    *number = value;
    return value >= 1;
}

}  // namespace

bool serialDevicePath(const char* portName, char* path, size_t size) {
    long comNumber = 0;
    int length;
    if (std::strchr(portName, '/') != nullptr) {
        length = std::snprintf(path, size, "%s", portName);
    } else if (comPortNumber(portName, &comNumber)) {
        // DOS counts from 1 and ttyS from 0: "COM3" gives /dev/ttyS2.
        length = std::snprintf(path, size, "/dev/ttyS%ld", comNumber - 1);
    } else {
        length = std::snprintf(path, size, "/dev/%s", portName);
    }
    // snprintf returns the length the whole path needs, so a length of size or more means it was
    // cut.
    return length > 0 && size_t(length) < size;
}

}  // namespace platform
