// nvservice-dos's reply conversion: the kind and the number agree with the
// reference rules; only numbers 0..65535 are InRange; no number gives 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/number_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_rules.h"

using namespace core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64)
        return 0;
    // An exact-size copy, so that a read past the reply shows.
    std::vector<char> text(data, data + size);
    DosReply reply = convertDosReply(text.data(), text.size());
    reference::DosReplyValue expected = reference::dosReply(text.data(), text.size());
    if (!expected.isNumber) {
        FUZZ_CHECK(reply.kind == DosReplyKind::NotANumber && reply.value == 0, "kind %d value %d", int(reply.kind),
                   int(reply.value));
        return 0;
    }
    bool fits = expected.number >= 0 && expected.number <= 65535;
    FUZZ_CHECK(reply.kind == (fits ? DosReplyKind::InRange : DosReplyKind::OutOfRange), "kind %d for %lld",
               int(reply.kind), static_cast<long long>(expected.number));
    FUZZ_CHECK(reply.value == int32_t(uint32_t(uint64_t(expected.number))), "%d, expected the low 32 bits of %lld",
               int(reply.value), static_cast<long long>(expected.number));
    return 0;
}
