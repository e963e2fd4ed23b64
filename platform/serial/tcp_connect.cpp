// The connect both socket backends share: resolve, then try each address
// in turn until one takes the connection or the time is up.
#include "platform/serial/tcp_socket_system.h"

namespace platform {

namespace {

// The service must be a port number in text, such as "4001"; AI_NUMERICSERV makes a service name
// fail. A list that comes back belongs to the caller, who must release it with freeaddrinfo.
addrinfo* resolve(const char* host, const char* service, char* why, size_t whySize) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(host, service, &hints, &found);
    if (resolved != 0) {
        resolveFailureWords(resolved, why, whySize);
        return nullptr;
    }
    return found;
}

}  // namespace

TcpConnect connectTcp(const char* host, const char* service, int timeoutMillis, TcpHandle* handle, char* why,
                      size_t whySize) {
    *handle = invalidTcpHandle;
    if (!startSockets(why, whySize)) {
        return TcpConnect::Failed;
    }
    addrinfo* found = resolve(host, service, why, whySize);
    if (found == nullptr) {
        return TcpConnect::NameUnknown;
    }
    // The clock starts after the name lookup, and the addresses share one deadline: of 3000 ms, an
    // address that uses 2000 leaves 1000 for the next.
    int64_t deadline = tcpClockMicros() + int64_t(timeoutMillis) * 1000;
    // Stands when the loop tries no address, as with a timeout of 0, so the result is then
    // TimedOut.
    int error = connectErrors.timedOut;
    bool anyRefused = false;
    for (addrinfo* address = found; address != nullptr && tcpClockMicros() < deadline; address = address->ai_next) {
        error = connectAddress(*address, deadline, handle);
        if (error == 0) {
            break;
        }
        // One refusal outweighs later errors: refused, then timed out, is reported as Refused.
        anyRefused = anyRefused || error == connectErrors.refused;
    }
    freeaddrinfo(found);
    if (*handle != invalidTcpHandle) {
        return TcpConnect::Connected;
    }
    connectFailureWords(anyRefused ? connectErrors.refused : error, why, whySize);
    if (anyRefused) {
        return TcpConnect::Refused;
    }
    return error == connectErrors.timedOut ? TcpConnect::TimedOut : TcpConnect::Failed;
}

}  // namespace platform
