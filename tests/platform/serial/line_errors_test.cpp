// The driver's marks of line errors taken out of the input and counted, with
// a mark split between reads; and the kind a try names when counters grew.
#include "platform/serial/line_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

struct MarkCase {
    // Used only as the failure message, so that a broken row can be told from the others in the
    // table.
    const char* name;
    std::vector<std::string> reads;  // what each read brought, marks and all
    std::string data;
    // Only the framing and break counts of a row are compared with the result; overrun and parity
    // must stay zero in every row.
    SerialLineErrors counted;
};

// One state lives across all the reads, so a mark begun at the end of one read can be finished by
// the next. Were it set back for each read, the split rows would fail.
std::string decodeAll(const std::vector<std::string>& reads, SerialLineErrors& errors) {
    LineMarkState state = LineMarkState::Data;
    std::string data;
    // Each read is copied because decoding happens in place: the kept bytes end up at the front of
    // the same buffer, and only that many are appended.
    for (std::string bytes : reads) {
        unsigned char* raw = reinterpret_cast<unsigned char*>(&bytes[0]);
        uint32_t kept = decodeLineMarks(state, raw, uint32_t(bytes.size()), errors);
        data.append(bytes, 0, kept);
    }
    return data;
}

const std::string ff = "\xff";
// Built by count, since a string made from the literal "\0" would be empty.
const std::string nul(1, '\0');

TEST(LineMarks, DataKeptAndEachMarkCountedAcrossReads) {
    // In "framing error split after 0xFF" the first read yields "00" and leaves the mark open; the
    // second completes it with 0x00 and x, which is dropped, and yields "42". In the last row the
    // 0xFF is followed by no mark, so it is lost without being counted and the 7 is kept.
    const MarkCase cases[] = {
        {"plain reply", {"00042\r\n"}, "00042\r\n", {0, 0, 0, 0}},
        {"literal 0xFF", {"1" + ff + ff + "2"}, "1" + ff + "2", {0, 0, 0, 0}},
        {"literal 0xFF split", {"1" + ff, ff + "2"}, "1" + ff + "2", {0, 0, 0, 0}},
        {"framing error", {"00" + ff + nul + "x42"}, "0042", {1, 0, 0, 0}},
        {"framing error split after 0xFF", {"00" + ff, nul + "x42"}, "0042", {1, 0, 0, 0}},
        {"framing error split after 0x00", {"00" + ff + nul, "x42"}, "0042", {1, 0, 0, 0}},
        {"break", {"1" + ff + nul + nul + "2"}, "12", {0, 0, 0, 1}},
        {"break in three reads", {ff, nul, nul}, "", {0, 0, 0, 1}},
        {"marked 0xFF", {ff + nul + ff + "7"}, "7", {1, 0, 0, 0}},
        {"two kinds", {ff + nul + "a" + ff + nul + nul}, "", {1, 0, 0, 1}},
        {"half a mark, then a one-byte read", {"1" + ff, "7"}, "17", {0, 0, 0, 0}},
    };
    for (const MarkCase& mark : cases) {
        SerialLineErrors errors = {};
        EXPECT_EQ(decodeAll(mark.reads, errors), mark.data) << mark.name;
        EXPECT_EQ(errors.framing, mark.counted.framing) << mark.name;
        EXPECT_EQ(errors.breaks, mark.counted.breaks) << mark.name;
        EXPECT_EQ(errors.overrun + errors.parity, 0u) << mark.name;
    }
}

TEST(LineMarks, TheKindThatGrewIsNamed) {
    const SerialLineErrors before = {2, 1, 0, 0};
    struct Grown {
        SerialLineErrors after;
        const char* kind;
    };
    // The growth since the counts before decides, not the totals: {3, 3, 0, 0} is one more framing
    // error but two more overruns, so overrun is named. No growth gives null.
    const Grown cases[] = {
        {{2, 1, 0, 0}, nullptr},   {{3, 1, 0, 0}, "framing error"},
        {{2, 2, 0, 0}, "overrun"}, {{2, 1, 1, 0}, "parity error"},
        {{2, 1, 0, 1}, "break"},   {{3, 3, 0, 0}, "overrun"},  // the kind that grew most
    };
    for (const Grown& grown : cases) {
        const char* kind = grownLineErrorKind(before, grown.after);
        // Null becomes "none" first, because a std::string must not be built from a null pointer;
        // comparing strings also checks the text and not the address.
        EXPECT_EQ(kind == nullptr ? std::string("none") : std::string(kind),
                  grown.kind == nullptr ? std::string("none") : std::string(grown.kind));
    }
}

}  // namespace
