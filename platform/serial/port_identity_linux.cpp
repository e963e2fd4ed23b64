#include "platform/serial/port_identity.h"

#include <filesystem>

#include "platform/posix/serial_device_path.h"
#include "platform/serial/serial_ports.h"

namespace platform {

namespace fs = std::filesystem;

// Named by identity, the adapter's stable form; else the stable form of the
// adapter the name leads to, or the device itself, so that ttyS0 and
// /dev/ttyS0 are one port in the record.
std::string serialPortIdentity(const std::string& portName, const std::string& sysRoot, const std::string& devRoot) {
    std::vector<SerialPortInfo> ports = listSerialPorts(sysRoot, devRoot);
    PortByIdentity found = findPortByIdentity(portName, ports, devRoot);
    if (found.outcome == IdentityLookup::Found) {
        return stablePortName(portName, found.device, ports);
    }
    char path[4096];
    if (found.outcome != IdentityLookup::NotAnIdentity || !serialDevicePath(portName.c_str(), path, sizeof path)) {
        return portName;
    }
    std::error_code error;
    fs::path device = fs::canonical(path, error);
    return stableNameOfNode(error ? path : device.string(), path, ports);
}

}  // namespace platform
