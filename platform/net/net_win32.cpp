// Windows: SO_REUSEADDR means there what SO_REUSEPORT means on POSIX (another
// socket may bind the same port and take its connections), so the port is
// held with SO_EXCLUSIVEADDRUSE instead. A server started again at once may
// then find the port taken until the old connections have closed; it says so
// and can be given another port.
#include "platform/net/net.h"

#include <winsock2.h>

namespace platform {

void setExclusivePort(std::uintptr_t socket) {
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

}  // namespace platform
