#pragma once
// The serial ports the system knows, for `kt7 ports`; one backend per OS
// (serial_ports_linux.cpp, serial_ports_win32.cpp).
#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
    std::string device;      // what to give as PORT: /dev/ttyUSB0, COM3
    std::string byId;        // the stable /dev/serial/by-id name; empty when none
    bool byIdIsLink = false;  // udev made it; else made here from sysfs as udev would
    std::string driver;      // empty when unknown
    std::string usbVendor;   // USB vendor and product id in hex, serial number;
    std::string usbProduct;  // empty for a port that is not on USB
    std::string usbSerial;
    std::string usbProductName;  // the adapter's own words for itself, such as "FT232R USB UART"
    std::string usbPath;         // where it is plugged in: the USB device's name in sysfs, such as 1-1.2
};

// Linux reads `sysRoot`/class/tty and `devRoot`/serial/by-id (normally /sys
// and /dev; tests give a tree of their own). Windows asks the registry and
// ignores both. Sorted by device.
std::vector<SerialPortInfo> listSerialPorts(const std::string& sysRoot, const std::string& devRoot);

// true where the system names serial ports COMn and opens those above COM9 only
// by their device path \\.\COMn (Windows).
bool serialPortsHaveComNames();

}  // namespace platform
