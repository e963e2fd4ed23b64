/*
 * Gives serial ports names that outlast a change of device node, and finds the port again from
 * such a name. One direction builds the name udev would use from an adapter's USB strings, or
 * picks the most lasting name that a listed port has. The other filters the list of ports by
 * serial number, USB path or by-id name and reports one match, none or several, which can then be
 * put into words for the user. Nothing is kept between calls: the answers rest on the list the
 * caller passes in, and only the comparison of device nodes goes to the file system.
 */
#include "platform/serial/serial_ports.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

// udev keeps letters, digits and "#+-.:=@_"; blanks become one "_" each run
// and are dropped at both ends; any other character becomes "_".
std::string udevSafe(const std::string& text) {
    std::string safe;
    bool blank = false;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            // A blank is only remembered here and written before the next kept character, so one
            // at the end is never written, and one at the start is not even remembered. "  USB
            // UART " becomes "USB_UART".
            blank = !safe.empty();
            continue;
        }
        if (blank) {
            safe += '_';
            blank = false;
        }
        safe += std::isalnum(byte) || std::strchr("#+-.:=@_", c) != nullptr ? c : '_';
    }
    return safe;
}

bool startsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

std::vector<SerialPortInfo> portsWhere(const std::vector<SerialPortInfo>& ports,
                                       bool (*matches)(const SerialPortInfo&, const std::string&),
                                       const std::string& key) {
    std::vector<SerialPortInfo> found;
    for (const SerialPortInfo& port : ports) {
        if (matches(port, key)) {
            found.push_back(port);
        }
    }
    return found;
}

// An empty serial matches nothing; otherwise an empty key would find every adapter that has none.
bool serialIs(const SerialPortInfo& port, const std::string& serial) {
    return !port.usbSerial.empty() && port.usbSerial == serial;
}

bool usbPathIs(const SerialPortInfo& port, const std::string& path) {
    return !port.usbPath.empty() && port.usbPath == path;
}

// Needs no test for empty: findPortByIdentity passes a key that begins with the by-id directory,
// and stablePortName checks the port's name first.
bool byIdIs(const SerialPortInfo& port, const std::string& byId) {
    return port.byId == byId;
}

// The device is set only for a single match and the list only for several, so a caller cannot take
// the first of two adapters by mistake.
PortByIdentity outcomeOf(const std::vector<SerialPortInfo>& matches) {
    PortByIdentity found;
    found.outcome = matches.empty()       ? IdentityLookup::NotFound
                    : matches.size() == 1 ? IdentityLookup::Found
                                          : IdentityLookup::Ambiguous;
    found.device = matches.size() == 1 ? matches.front().device : "";
    found.matches = matches.size() > 1 ? matches : std::vector<SerialPortInfo>();
    return found;
}

}  // namespace

// Maker FTDI, product "USB UART", serial A1 and interface 00 give usb-FTDI_USB_UART_A1-if00, and
// port number 0 adds -port0. A maker or product with no text left is replaced by its id, while a
// missing serial is left out.
std::string udevByIdName(const UsbIdentity& usb) {
    if (usb.interfaceNumber.empty()) {
        return "";
    }
    std::string maker = udevSafe(usb.manufacturer);
    std::string model = udevSafe(usb.product);
    std::string serial = udevSafe(usb.serial);
    std::string name = "usb-" + (maker.empty() ? usb.vendorId : maker) + "_" + (model.empty() ? usb.productId : model);
    if (!serial.empty()) {
        name += "_" + serial;
    }
    name += "-if" + usb.interfaceNumber;
    return usb.portNumber.empty() ? name : name + "-port" + usb.portNumber;
}

PortByIdentity findPortByIdentity(const std::string& name, const std::vector<SerialPortInfo>& ports,
                                  const std::string& devRoot) {
    if (startsWith(name, adapterPrefix)) {
        std::string key = name.substr(std::strlen(adapterPrefix));
        std::vector<SerialPortInfo> matches = portsWhere(ports, serialIs, key);
        // The USB path is tried only when no serial matches. Two adapters that share the serial
        // stay ambiguous and do not fall through to the path.
        return outcomeOf(matches.empty() ? portsWhere(ports, usbPathIs, key) : matches);
    }
    if (startsWith(name, devRoot + "/serial/by-id/")) {
        return outcomeOf(portsWhere(ports, byIdIs, name));
    }
    return PortByIdentity();
}

// Tries the serial, then the by-id name, then the USB path. The first two are taken only when no
// other listed port shares them, as they would be ambiguous when looked up again. A port not in
// the list, or with none of the three, keeps the given name.
std::string stablePortName(const std::string& given, const std::string& device,
                           const std::vector<SerialPortInfo>& ports) {
    for (const SerialPortInfo& port : ports) {
        if (port.device != device) {
            continue;
        }
        // The port itself is in the list, so a count of 1 means that no other has this serial.
        bool ownSerial = !port.usbSerial.empty() && portsWhere(ports, serialIs, port.usbSerial).size() == 1;
        if (ownSerial) {
            return adapterPrefix + port.usbSerial;
        }
        if (!port.byId.empty() && portsWhere(ports, byIdIs, port.byId).size() == 1) {
            return port.byId;
        }
        return port.usbPath.empty() ? given : adapterPrefix + port.usbPath;
    }
    return given;
}

std::string stableNameOfNode(const std::string& given, const std::string& node,
                             const std::vector<SerialPortInfo>& ports) {
    for (const SerialPortInfo& port : ports) {
        if (port.device == node) {
            return stablePortName(given, port.device, ports);
        }
    }
    // Only after no name was equal as text is the file system asked whether two paths are the same
    // node, as with a link to ttyUSB0. With the error code, a path that cannot be examined counts
    // as no match instead of throwing.
    for (const SerialPortInfo& port : ports) {
        std::error_code error;
        if (std::filesystem::equivalent(port.device, node, error)) {
            return stablePortName(given, port.device, ports);
        }
    }
    return given;
}

// For a lookup that did not end in Found: every outcome but NotFound is worded as ambiguous, and
// the list it counts is filled only then.
std::string identityProblem(const std::string& name, const PortByIdentity& found) {
    if (found.outcome == IdentityLookup::NotFound) {
        return "no adapter plugged in goes by " + name + " (kt7 ports lists those there are)";
    }
    std::string words = name + " is ambiguous: " + std::to_string(found.matches.size()) + " adapters go by it (";
    for (size_t i = 0; i < found.matches.size(); ++i) {
        const SerialPortInfo& port = found.matches[i];
        words += (i == 0 ? "" : ", ") + port.device + (port.usbPath.empty() ? "" : " at usb:" + port.usbPath);
    }
    return words + "); name one by its USB path";
}

}  // namespace platform
