#pragma once
// Bytes from the system's source of secure randomness, for secrets such as
// the bench page's access token.
#include <cstddef>

namespace platform {

// False when the system could not give all `count` bytes.
bool fillRandomBytes(unsigned char* bytes, size_t count);

}  // namespace platform
