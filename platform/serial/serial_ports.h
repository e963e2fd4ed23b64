#pragma once
// The serial ports the system knows, for `kt7 ports`; one backend per OS
// (serial_ports_linux.cpp, serial_ports_win32.cpp).
#include <string>
#include <vector>

namespace platform {

struct SerialPortInfo {
    std::string device;       // what to give as PORT: /dev/ttyUSB0, COM3
    std::string byId;         // the stable /dev/serial/by-id name; empty when none
    bool byIdIsLink = false;  // udev made it; else made here from sysfs as udev would
    std::string driver;       // empty when unknown
    std::string usbVendor;    // USB vendor and product id in hex, serial number;
    std::string usbProduct;   // empty for a port that is not on USB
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

// A USB serial adapter named by what it is rather than by the node the
// kernel gave it this time: ttyUSB0 comes back as ttyUSB1 when the old node
// was still held at the re-plug. These names work on the list above, as the
// system shows it at the moment of each open (serial_identity.cpp).

constexpr char adapterPrefix[] = "usb:";

// The parts of an adapter's sysfs entry that udev builds its by-id name from.
struct UsbIdentity {
    std::string manufacturer;  // the USB strings; empty when the adapter has none
    std::string product;
    std::string serial;
    std::string vendorId;  // hex, as sysfs gives them
    std::string productId;
    std::string interfaceNumber;  // "00"
    std::string portNumber;       // the port of a multi-port adapter; empty on ttyACM
};

// What udev names /dev/serial/by-id/<name>: usb-<maker>_<product>[_<serial>]-if<NN>[-port<N>],
// each USB string with its blanks as "_" and other unsafe characters as "_".
// Empty when sysfs lacked the interface number.
std::string udevByIdName(const UsbIdentity& usb);

enum class IdentityLookup { NotAnIdentity, Found, NotFound, Ambiguous };

struct PortByIdentity {
    IdentityLookup outcome = IdentityLookup::NotAnIdentity;
    std::string device;                   // Found: the node to open now
    std::vector<SerialPortInfo> matches;  // Ambiguous: the adapters that all go by the name
};

// "usb:SERIAL", "usb:USBPATH" (such as usb:1-1.2, for adapters without a
// serial number) or a by-id name where udev made no link (a by-id link that
// exists is opened as it is): the port it stands for among `ports`.
PortByIdentity findPortByIdentity(const std::string& name, const std::vector<SerialPortInfo>& ports,
                                  const std::string& devRoot);

// The name that finds `device` again after a re-plug: usb:SERIAL where the
// adapter has a serial number of its own, else its by-id name, else `given`.
std::string stablePortName(const std::string& given, const std::string& device,
                           const std::vector<SerialPortInfo>& ports);

// stablePortName for the port at `node`, a device path or a link to one;
// `given` where no port of `ports` is there.
std::string stableNameOfNode(const std::string& given, const std::string& node,
                             const std::vector<SerialPortInfo>& ports);

// Words for an identity that was not found or is ambiguous, for "cannot open port NAME: <words>".
std::string identityProblem(const std::string& name, const PortByIdentity& found);

// What `kt7 doctor` looks at of a local port besides the list above: one
// backend per OS (serial_doctor_linux.cpp, serial_doctor_win32.cpp).
struct PortHolder {
    long pid = 0;
    std::string program;  // its name, as the system shows it; empty when unknown
    std::string how;      // "lock file PATH" or "has it open"
};

struct PortLookout {
    bool exists = false;
    std::string owner;  // the device's user and group, its mode bits
    std::string group;
    unsigned mode = 0;
    bool canUse = false;   // this user may read and write it
    bool inGroup = false;  // this user is in its group
    std::string user;      // this user's name
    std::vector<PortHolder> holders;
    bool modemManagerRunning = false;
    bool modemManagerIgnores = false;  // udev marked the device ID_MM_DEVICE_IGNORE
    int latencyTimer = -1;             // ms, the USB adapter's; -1 where it has none
    std::string latencyPath;
};

// `procRoot` normally /proc, `sysRoot` /sys, `udevData` /run/udev/data.
PortLookout lookAtPort(const std::string& device, const std::string& sysRoot, const std::string& procRoot,
                       const std::string& udevData);
// Sets the adapter's latency timer now (until it is plugged in again); false with errno.
bool setLatencyTimer(const std::string& path, int milliseconds);

}  // namespace platform
