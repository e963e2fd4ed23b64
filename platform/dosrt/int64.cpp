// The 64-bit division helpers that the compiler calls on a 32-bit target.
// They must be built for 16-bit mode like the rest: the host's libgcc runs
// only in 32-bit mode.
#include <cstdint>

namespace {

uint64_t divideUnsigned(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((n >> bit) & 1u);
        if (rest >= d) {
            rest -= d;
            quotient |= uint64_t{1} << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint64_t magnitude(int64_t n) {
    return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d) {
    uint64_t rest;
    return divideUnsigned(n, d, &rest);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t rest;
    divideUnsigned(n, d, &rest);
    return rest;
}

int64_t __divdi3(int64_t n, int64_t d) {
    uint64_t rest;
    uint64_t q = divideUnsigned(magnitude(n), magnitude(d), &rest);
    // Negated as unsigned: the quotient 2^63 of INT64_MIN / 1 has no positive int64_t.
    return (n < 0) != (d < 0) ? static_cast<int64_t>(0 - q) : static_cast<int64_t>(q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t rest;
    divideUnsigned(magnitude(n), magnitude(d), &rest);
    return n < 0 ? static_cast<int64_t>(0 - rest) : static_cast<int64_t>(rest);
}

}  // extern "C"
