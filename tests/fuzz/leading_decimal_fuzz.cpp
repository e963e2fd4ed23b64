// nvservice's reply conversion: atoi over exactly the given characters. The
// input is cut into pieces of 1 to 12 characters; each converts as the C
// library's strtoll of the same characters (saturated at 32 bits) does, and a
// piece of five is a value exactly when the reply rule says so.
#include <cstddef>
#include <cstdint>

#include "core/number_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_rules.h"

using namespace core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        size_t length = 1 + data[at] % 12;
        ++at;
        if (length > size - at)
            length = size - at;
        // A piece of its own, so that reading past it shows.
        char piece[12];
        for (size_t i = 0; i < length; ++i)
            piece[i] = char(data[at + i]);
        int32_t value = convertLeadingDecimal(piece, length);
        int32_t expected = reference::leadingDecimal(piece, length);
        FUZZ_CHECK(value == expected, "%d, expected %d", int(value), int(expected));
        if (length == 5) {
            FUZZ_CHECK(value >= -9999 && value <= 99999, "five characters gave %d", int(value));
            int32_t replyValue = 0;
            bool isValue = convertConsoleReply(piece, length, &replyValue);
            reference::DosReplyValue rule = reference::consoleReply(piece, length);
            FUZZ_CHECK(isValue == rule.isNumber, "reply taken as a value: %d, by the rule: %d", int(isValue),
                       int(rule.isNumber));
            FUZZ_CHECK(!isValue || replyValue == rule.number, "reply value %d, by the rule %d", int(replyValue),
                       int(rule.number));
        }
        at += length;
    }
    return 0;
}
