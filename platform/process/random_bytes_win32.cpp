// Windows: the system's preferred generator, through BCryptGenRandom.
#include "platform/process/random_bytes.h"

#include <windows.h>

#include <bcrypt.h>
#include <climits>

namespace platform {

bool fillRandomBytes(unsigned char* bytes, size_t count) {
    while (count > 0) {
        // The call takes a 32-bit length, so a larger count goes in chunks: 5 GiB becomes
        // 4294967295 bytes, then 1073741825.
        ULONG chunk = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            // Chunks already written stay in the buffer.
            return false;
        }
        bytes += chunk;
        count -= chunk;
    }
    return true;
}

}  // namespace platform
