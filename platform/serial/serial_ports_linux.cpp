/*
 * Walks the tty class directory under sysRoot, keeps the entries with a device behind them, and
 * fills one record for each from the links and small files there. The by-id names come in a second
 * pass over devRoot, matched against the finished records, and sorting comes last. A missing
 * directory gives an empty or less detailed list, not an exception.
 */
#include "platform/serial/serial_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform {

namespace fs = std::filesystem;

namespace {

// An unreadable file gives an empty string; the newline is dropped, so a value can be compared
// whole.
std::string firstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The serial core lists every possible 8250 port; a type of 0 means no chip
// answers there.
bool isAbsentUart(const fs::path& tty) {
    std::error_code error;
    return fs::exists(tty / "type", error) && firstLine(tty / "type") == "0";
}

// Resolves the link to its real directory and climbs towards the root until one holds idVendor,
// since the tty's own device can lie some levels below it; without one the USB fields stay empty.
void addUsbDetails(SerialPortInfo& info, const fs::path& device) {
    std::error_code error;
    fs::path node = fs::canonical(device, error);
    for (; !error && !node.empty() && node != node.root_path(); node = node.parent_path()) {
        if (fs::exists(node / "idVendor", error)) {
            info.usbVendor = firstLine(node / "idVendor");
            info.usbProduct = firstLine(node / "idProduct");
            info.usbSerial = fs::exists(node / "serial", error) ? firstLine(node / "serial") : "";
            return;
        }
    }
}

// by-id links by the name of the device they lead to.
void addStableNames(std::vector<SerialPortInfo>& ports, const std::string& devRoot) {
    std::error_code error;
    fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    for (fs::directory_iterator entry(byId, error), end; !error && entry != end; entry.increment(error)) {
        fs::path target = fs::read_symlink(entry->path(), error);
        if (error) {
            // The loop condition tests this same error, so one unreadable link would otherwise end
            // the scan.
            error.clear();
            continue;
        }
        for (SerialPortInfo& port : ports) {
            // Only the last components are compared: a link to ../../ttyUSB0 matches /dev/ttyUSB0.
            // The first link met keeps the port.
            if (fs::path(port.device).filename() == target.filename() && port.byId.empty()) {
                port.byId = entry->path().string();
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
