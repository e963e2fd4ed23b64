// kt7 doctor on Windows: the COM port is opened, not looked at, but for an
// FTDI adapter's latency timer, which its driver keeps in the registry under
// the adapter's Device Parameters and reads when the adapter is plugged in.
#include "platform/serial/serial_ports.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr char ftdiDevices[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
// Put before the path that is shown and handed back; setLatencyTimer cuts it off again, because
// the registry calls take the root as a handle.
constexpr char machineRoot[] = "HKLM\\";
constexpr char latencyValue[] = "LatencyTimer";
constexpr int ftdiDefaultLatencyMs = 16;  // the driver's, where the value is not set

// Compares without regard to case, com3 being the same port as COM3. The lengths must agree first,
// so COM1 does not match COM12.
bool sameComName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// COM12 of \\.\COM12.
std::string bareComName(const std::string& device) {
    const std::string devicePrefix = "\\\\.\\";
    // A name shorter than the prefix compares unequal, so COM3 comes back as it is.
    return device.compare(0, devicePrefix.size(), devicePrefix) == 0 ? device.substr(devicePrefix.size()) : device;
}

std::vector<std::string> subkeys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Set anew on each round: the call takes the buffer's size here and leaves the name's
        // length in its place.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, size);
    }
    return names;
}

std::string stringValue(HKEY key, const char* name) {
    char data[256];
    // One byte is held back for the terminator set below, since a registry string may be stored
    // without one. A value that is too long, missing or of another type gives an empty string.
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return "";
    }
    data[size] = 0;
    return data;
}

// Gives -1 for a value that is missing or not a REG_DWORD, which lookAtFtdiLatency turns into the
// driver's default.
int dwordValue(HKEY key, const char* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return -1;
    }
    return int(value);
}

// The adapter's latency timer where an FTDI adapter has this COM name.
void lookAtFtdiLatency(const std::string& comName, PortLookout& look) {
    HKEY devices;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ftdiDevices, 0, KEY_READ, &devices) != ERROR_SUCCESS) {
        return;
    }
    // Two levels lie under FTDIBUS, device and then instance, and the COM name is in the
    // instance's Device Parameters. Keys that do not open are passed over. The walk goes on after
    // a match, so the last instance with this name decides.
    for (const std::string& device : subkeys(devices)) {
        HKEY instances;
        if (RegOpenKeyExA(devices, device.c_str(), 0, KEY_READ, &instances) != ERROR_SUCCESS) {
            continue;
        }
        for (const std::string& instance : subkeys(instances)) {
            std::string parametersPath = instance + "\\Device Parameters";
            HKEY parameters;
            if (RegOpenKeyExA(instances, parametersPath.c_str(), 0, KEY_READ, &parameters) != ERROR_SUCCESS) {
                continue;
            }
            if (sameComName(stringValue(parameters, "PortName"), comName)) {
                int latency = dwordValue(parameters, latencyValue);
                look.latencyTimer = latency < 0 ? ftdiDefaultLatencyMs : latency;
                // Filled in even where the timer value is not set, so that setLatencyTimer can
                // create it there.
                look.latencyPath = std::string(machineRoot) + ftdiDevices + "\\" + device + "\\" + parametersPath;
            }
            RegCloseKey(parameters);
        }
        RegCloseKey(instances);
    }
    RegCloseKey(devices);
}

}  // namespace

// The three roots serve the Linux lookup and are ignored here. Existence and access are reported
// as true without a test, and the holder and ModemManager fields keep their defaults.
PortLookout lookAtPort(const std::string& device, const std::string&, const std::string&, const std::string&) {
    PortLookout look;
    look.exists = true;
    look.canUse = true;
    lookAtFtdiLatency(bareComName(device), look);
    return look;
}

// Into the adapter's Device Parameters; its driver takes it when the adapter
// is plugged in again.
bool setLatencyTimer(const std::string& path, int milliseconds) {
    // Only paths as lookAtFtdiLatency builds them are taken. The size less one leaves out the
    // terminator: 5 characters are compared, and the same 5 are skipped in the open below.
    if (path.compare(0, sizeof machineRoot - 1, machineRoot) != 0) {
        errno = ENOENT;
        return false;
    }
    HKEY parameters;
    LONG opened =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str() + sizeof machineRoot - 1, 0, KEY_SET_VALUE, &parameters);
    if (opened != ERROR_SUCCESS) {
        // Registry calls return their error and leave errno alone, so it is set here for a caller
        // that reads errno. EACCES tells missing rights apart from a key that is not there.
        errno = opened == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return false;
    }
    DWORD value = DWORD(milliseconds);
    LONG set =
        RegSetValueExA(parameters, latencyValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    // Closed before the result is looked at, so the failure path does not leak the key.
    RegCloseKey(parameters);
    if (set != ERROR_SUCCESS) {
        errno = set == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return false;
    }
    return true;
}

}  // namespace platform
