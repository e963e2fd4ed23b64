#include "platform/serial/port_identity.h"

#include <filesystem>

#include "platform/posix/serial_device_path.h"
#include "platform/serial/serial_ports.h"

namespace platform {

namespace fs = std::filesystem;

std::string serialPortIdentity(const std::string& portName, const std::string& sysRoot, const std::string& devRoot) {
    char path[4096];
    if (!serialDevicePath(portName.c_str(), path, sizeof path)) {
        return portName;
    }
    std::error_code error;
    fs::path device = fs::canonical(path, error);
    if (error) {
        return path;
    }
    for (const SerialPortInfo& port : listSerialPorts(sysRoot, devRoot)) {
        if (fs::path(port.device).filename() != device.filename()) {
            continue;
        }
        if (!port.usbSerial.empty()) {
            return "usb:" + port.usbSerial;
        }
        if (!port.byId.empty()) {
            return port.byId;
        }
    }
    return device.string();
}

}  // namespace platform
