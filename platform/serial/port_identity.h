#pragma once
// The name of a port that stays when the adapter moves to another USB socket
// or comes back under another device name, for the service record: one
// backend per OS (port_identity_linux.cpp, port_identity_win32.cpp).
#include <string>

namespace platform {

// "usb:SERIAL" for a USB adapter with a serial number, else its stable
// /dev/serial/by-id name, else the device the name leads to (/dev/ttyS0,
// COM3). `sysRoot` and `devRoot` as for listSerialPorts.
std::string serialPortIdentity(const std::string& portName, const std::string& sysRoot = "/sys",
                               const std::string& devRoot = "/dev");

}  // namespace platform
