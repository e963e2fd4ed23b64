/*
 * Turns each string value of one registry key into a port record and sorts the records; a key that
 * cannot be opened gives an empty list, and the by-id and USB fields stay empty.
 */
#include "platform/serial/serial_ports.h"

#include <windows.h>

#include <algorithm>

namespace platform {

// HARDWARE\DEVICEMAP\SERIALCOMM: one value a port, the device's driver name
// as the value name and the COM name as its data.
std::vector<SerialPortInfo> listSerialPorts(const std::string&, const std::string&) {
    std::vector<SerialPortInfo> ports;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[256];
        // The call overwrites both sizes with the lengths it found, so each round sets them anew.
        DWORD nameSize = sizeof name;
        // One byte is held back for the terminator written below, as registry strings may come
        // without one.
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ) {
            continue;
        }
        data[dataSize] = 0;
        SerialPortInfo info;
        info.device = reinterpret_cast<const char*>(data);
        info.driver = name;
        ports.push_back(info);
    }
    RegCloseKey(key);
    // Text order: COM10 sorts before COM2.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return ports;
}

bool serialPortsHaveComNames() {
    return true;
}

}  // namespace platform
