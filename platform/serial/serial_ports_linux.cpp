#include "platform/serial/serial_ports.h"
#include "platform/serial/sysfs_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The serial core lists every possible 8250 port; a type of 0 means no chip
// answers there.
bool isAbsentUart(const fs::path& tty) {
    std::error_code error;
    return fs::exists(tty / "type", error) && firstLineOf(tty / "type") == "0";
}

std::string fileOr(const fs::path& path, const std::string& fallback) {
    std::error_code error;
    return fs::exists(path, error) ? firstLineOf(path) : fallback;
}

// Up from the tty's device: the usb-serial port (port_number), its interface
// (bInterfaceNumber), then the USB device with its ids and strings.
void addUsbDetails(SerialPortInfo& info, const fs::path& device) {
    std::error_code error;
    fs::path node = fs::canonical(device, error);
    UsbIdentity usb;
    for (; !error && !node.empty() && node != node.root_path(); node = node.parent_path()) {
        if (usb.portNumber.empty()) {
            usb.portNumber = fileOr(node / "port_number", "");
        }
        if (usb.interfaceNumber.empty()) {
            usb.interfaceNumber = fileOr(node / "bInterfaceNumber", "");
        }
        if (fs::exists(node / "idVendor", error)) {
            usb.vendorId = info.usbVendor = firstLineOf(node / "idVendor");
            usb.productId = info.usbProduct = firstLineOf(node / "idProduct");
            usb.serial = info.usbSerial = fileOr(node / "serial", "");
            usb.product = info.usbProductName = fileOr(node / "product", "");
            usb.manufacturer = fileOr(node / "manufacturer", "");
            info.usbPath = node.filename().string();
            info.byId = udevByIdName(usb);
            return;
        }
    }
}

// by-id links by the name of the device they lead to; where udev made none
// (no udev, as in a rescue system), the name it would have made stands.
void addStableNames(std::vector<SerialPortInfo>& ports, const std::string& devRoot) {
    std::error_code error;
    fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    for (SerialPortInfo& port : ports) {
        if (!port.byId.empty()) {
            port.byId = (byId / port.byId).string();
        }
    }
    for (fs::directory_iterator entry(byId, error), end; !error && entry != end; entry.increment(error)) {
        fs::path target = fs::read_symlink(entry->path(), error);
        if (error) {
            error.clear();
            continue;
        }
        for (SerialPortInfo& port : ports) {
            if (fs::path(port.device).filename() == target.filename() && !port.byIdIsLink) {
                port.byId = entry->path().string();
                port.byIdIsLink = true;
            }
        }
    }
}

}  // namespace

std::vector<SerialPortInfo> listSerialPorts(const std::string& sysRoot, const std::string& devRoot) {
    std::vector<SerialPortInfo> ports;
    std::error_code error;
    fs::path classTty = fs::path(sysRoot) / "class" / "tty";
    for (fs::directory_iterator entry(classTty, error), end; !error && entry != end; entry.increment(error)) {
        fs::path tty = entry->path();
        std::error_code missing;
        // Virtual terminals and pseudo-terminals have no device behind them.
        if (!fs::exists(tty / "device", missing) || isAbsentUart(tty)) {
            continue;
        }
        SerialPortInfo info;
        info.device = (fs::path(devRoot) / tty.filename()).string();
        fs::path driver = fs::read_symlink(tty / "device" / "driver", missing);
        info.driver = missing ? "" : driver.filename().string();
        addUsbDetails(info, tty / "device");
        ports.push_back(info);
    }
    addStableNames(ports, devRoot);
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return ports;
}

bool serialPortsHaveComNames() {
    return false;
}

}  // namespace platform
