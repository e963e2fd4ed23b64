// The runtime's 64-bit division helpers (which the compiler calls on the
// 16-bit target) against the host's own division, over a table of values
// at the edges: zero, one, powers of two, the sign boundary, the largest.
#include <gtest/gtest.h>

#include <cstdint>

extern "C" {
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
int64_t __moddi3(int64_t n, int64_t d);
}

namespace {

const uint64_t values[] = {0,
                           1,
                           2,
                           3,
                           7,
                           10,
                           100,
                           0xFFFF,
                           0x10000,
                           0x7FFFFFFF,
                           0x80000000,
                           0xFFFFFFFF,
                           0x100000000,
                           4294967297,
                           214748364700,
                           0x7FFFFFFFFFFFFFFF,
                           0x8000000000000000,
                           0xFFFFFFFFFFFFFFFF};

TEST(DosRuntimeDivision, UnsignedQuotientAndRemainderAsTheHostsOwn) {
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d == 0) {
                continue;
            }
            EXPECT_EQ(__udivdi3(n, d), n / d) << n << " / " << d;
            EXPECT_EQ(__umoddi3(n, d), n % d) << n << " % " << d;
        }
    }
}

TEST(DosRuntimeDivision, SignedQuotientAndRemainderAsTheHostsOwn) {
    for (uint64_t un : values) {
        for (uint64_t ud : values) {
            int64_t n = static_cast<int64_t>(un);
            int64_t d = static_cast<int64_t>(ud);
            if (d == 0 || (n == INT64_MIN && d == -1)) {
                continue;  // no defined result
            }
            EXPECT_EQ(__divdi3(n, d), n / d) << n << " / " << d;
            EXPECT_EQ(__moddi3(n, d), n % d) << n << " % " << d;
        }
    }
}

}  // namespace
