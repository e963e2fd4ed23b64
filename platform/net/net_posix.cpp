// POSIX: SO_REUSEADDR binds again over TIME_WAIT, but never beside a socket
// that listens (that would take SO_REUSEPORT).
#include "platform/net/net.h"

#include <sys/socket.h>

namespace platform {

void setExclusivePort(std::uintptr_t socket) {
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace platform
