/*
 * Fills a buffer from getrandom, asking for the rest until all bytes are there or a call fails.
 */
#include "platform/process/random_bytes.h"

#include <cerrno>
#include <sys/random.h>

namespace platform {

bool fillRandomBytes(unsigned char* bytes, size_t count) {
    size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            // A signal came before any byte did: ask again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += size_t(got);
    }
    return true;
}

}  // namespace platform
