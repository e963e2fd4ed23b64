// IP address literals as the system reads them: inet_pton, the same call in
// POSIX and in Winsock, only declared in other headers.
#include "platform/net/net.h"

#include <cstring>

#include "platform/net/inet_headers.h"

namespace platform {

bool isIpv4Literal(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool readIpv6Literal(const std::string& text, unsigned char (&bytes)[16]) {
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) {
        return false;
    }
    std::memcpy(bytes, &address, sizeof bytes);
    return true;
}

}  // namespace platform
