// kt7 doctor on Windows: the COM port is opened, not looked at; the rest of
// the look-out is Linux's.
#include "platform/serial/serial_ports.h"

namespace platform {

PortLookout lookAtPort(const std::string&, const std::string&, const std::string&, const std::string&) {
    PortLookout look;
    look.exists = true;
    look.canUse = true;
    return look;
}

bool setLatencyTimer(const std::string&, int) {
    return false;
}

}  // namespace platform
