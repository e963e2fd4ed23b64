#include "platform/serial/port_identity.h"

#include <cctype>

namespace platform {

// Windows gives a COM port's USB serial number only through the setup API;
// until then the port's own name, in the one spelling COM3, is its identity.
std::string serialPortIdentity(const std::string& portName, const std::string&, const std::string&) {
    std::string name = portName;
    const std::string devicePrefix = "\\\\.\\";
    if (name.compare(0, devicePrefix.size(), devicePrefix) == 0) {
        name.erase(0, devicePrefix.size());
    }
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

}  // namespace platform
