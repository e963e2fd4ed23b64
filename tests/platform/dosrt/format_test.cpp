// The DOS runtime's printf formatter against the host's printf, for the
// widths and conversions the programs use, and at the edges of the buffer.
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include "platform/dosrt/format.h"

namespace {

// Runs one format string and its arguments through formatText and through the host's vsnprintf,
// then compares the text and the returned length. Both wrappers return the pair as a Formatted,
// and EXPECT_AS_HOST calls them with the same capacity and arguments. Conversions that formatText
// refuses are checked against -1 instead, without the host.
struct Formatted {
    std::string text;
    int length;
};

Formatted viaRuntime(size_t capacity, const char* format, ...) {
    char out[300];
    va_list arguments;
    va_start(arguments, format);
    int length = formatText(out, capacity, format, arguments);
    va_end(arguments);
    // With capacity 0 there is no room even for the terminating zero, so out may be unset and must
    // not be read. A capacity above the 300 bytes of out would let the formatter write past its
    // end.
    return {capacity == 0 ? std::string() : std::string(out), length};
}

Formatted viaHost(size_t capacity, const char* format, ...) {
    char out[300];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(out, capacity, format, arguments);
    va_end(arguments);
    return {capacity == 0 ? std::string() : std::string(out), length};
}

// The arguments are evaluated twice, once for each formatter, so they must have no side effects.
#define EXPECT_AS_HOST(capacity, ...)                           \
    do {                                                        \
        Formatted runtime = viaRuntime(capacity, __VA_ARGS__);  \
        Formatted host = viaHost(capacity, __VA_ARGS__);        \
        EXPECT_EQ(runtime.text, host.text) << #__VA_ARGS__;     \
        EXPECT_EQ(runtime.length, host.length) << #__VA_ARGS__; \
    } while (0)

TEST(DosRuntimeFormat, IntegersInTheWidthsTheProgramsUse) {
    const int ints[] = {0, 7, -7, 42, 999, 1000, 65535, -65536, 123456, INT_MAX, INT_MIN};
    for (int v : ints) {
        EXPECT_AS_HOST(300, "[%d] [%5d] [%3d] [%2d] [%-5d] [%05d] [%i]", v, v, v, v, v, v, v);
        // Negative values wrap around here: -7 becomes 4294967289, or FFFFFFF9 in hexadecimal.
        unsigned u = static_cast<unsigned>(v);
        EXPECT_AS_HOST(300, "[%u] [%5u] [%02x] [%x] [%X] [%08X]", u, u, u, u, u, u);
    }
}

TEST(DosRuntimeFormat, SixtyFourBitValues) {
    const int64_t values[] = {0, 5, -5, 100, -199, 4294967296LL, 214748364700LL, INT64_MAX, INT64_MIN};
    for (int64_t v : values) {
        uint64_t u = static_cast<uint64_t>(v);
        // Hundredths printed with two places: 5 gives 0.05 and 214748364700 gives 2147483647.00.
        EXPECT_AS_HOST(300, "%" PRId64 " %" PRIu64 " %" PRIu64 ".%02" PRIu64, v, u, u / 100, u % 100);
        EXPECT_AS_HOST(300, "[%lld] [%llu] [%ld] [%lu] [%zu]", static_cast<long long>(v),
                       static_cast<unsigned long long>(v), static_cast<long>(v), static_cast<unsigned long>(v),
                       static_cast<size_t>(v));
    }
}

TEST(DosRuntimeFormat, StringsCharactersAndPercent) {
    const char* texts[] = {"", "a", "Strom", "Kennlinie fuer den Motor: ganz genau zweiundfuenfzig Zeichen lang!",
                           "\x94\x81\xe1"};
    // The 66-character text overruns the field widths, and its whole line would be 419 characters.
    // It is therefore also cut to 299 characters, with the full length still returned.
    for (const char* t : texts) {
        EXPECT_AS_HOST(300, "[%s] [%-52s] [%10s] [%-3s] [%.3s] [%*s] [%-*s]", t, t, t, t, t, 6, t, 6, t);
    }
    EXPECT_AS_HOST(300, "%c%c%c 100%% %5c|", 'R', '\r', 0x94, 'x');
}

TEST(DosRuntimeFormat, TextThatDoesNotFitIsCutAndMeasured) {
    // Both outputs are nine characters long and would need ten bytes, so even capacity 9 cuts the
    // last character.
    const size_t capacities[] = {0, 1, 2, 5, 8, 9};
    for (size_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        EXPECT_AS_HOST(capacity, "W%u %u", 63u, 65535u);
        EXPECT_AS_HOST(capacity, "%-8s|", "ab");
    }
}

TEST(DosRuntimeFormat, AnUnknownConversionIsAnError) {
    EXPECT_EQ(viaRuntime(16, "%f", 1.5).length, -1);
    // A percent sign at the very end has no conversion letter after it.
    EXPECT_EQ(viaRuntime(16, "50%").length, -1);
}

}  // namespace
