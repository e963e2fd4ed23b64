#pragma once
// SHA-256 of a byte string, in lower-case hex (FIPS 180-4), for the service
// record's content hashes.
#include <string>

namespace kt7 {

std::string sha256Hex(const std::string& bytes);

}  // namespace kt7
