// The line editing of nvservice-dos's line read, key by key: the text stays
// within its field (127 bytes in the program, 126 characters), holds no
// control characters (bytes of 128 and above are kept), and is what a second reading of the keys gives; the
// screen is told to erase exactly what was taken back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/line_edit.h"
#include "tests/fuzz/fuzz_check.h"

using namespace platform;

namespace {

constexpr size_t fieldSize = 127;           // a typed file name: 126 characters and the NUL
constexpr uint8_t specialKeyPrefix = 0xFF;  // the next byte is a key without a character

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Fields of 1 to 127 bytes, each allocated to its exact size.
    size_t capacity = 1 + data[0] % fieldSize;
    std::vector<char> field(capacity);
    size_t limit = capacity - 1 < lineInputLimit ? capacity - 1 : lineInputLimit;
    LineEditor editor = {field.data(), limit, 0};
    std::string expected;
    bool ended = false;
    for (size_t at = 1; at < size && !ended; ++at) {
        int key = data[at];
        if (data[at] == specialKeyPrefix && at + 1 < size)
            key = 256 + data[++at];
        size_t lengthBefore = expected.size();
        LineEditStep step = editLine(editor, key);
        if (key == 13 || key == '\n') {
            ended = true;
        } else if (key == 8 || key == 127) {
            if (!expected.empty())
                expected.pop_back();
        } else if (key == 27) {
            expected.clear();
        } else if (key >= 32 && key < 256 && key != 127 && expected.size() < limit) {
            expected += char(key);
        }
        FUZZ_CHECK(step.ended == ended, "key %d: ended %d", key, int(step.ended));
        FUZZ_CHECK(step.erased == (expected.size() < lengthBefore ? lengthBefore - expected.size() : 0),
                   "key %d: %zu erased", key, step.erased);
        FUZZ_CHECK(step.echo == (expected.size() > lengthBefore), "key %d: echo %d", key, int(step.echo));
        FUZZ_CHECK(editor.length == expected.size(), "length %zu, expected %zu", editor.length, expected.size());
        FUZZ_CHECK(editor.length <= limit, "length %zu over the limit %zu", editor.length, limit);
    }
    if (ended) {
        std::string text(field.data());
        FUZZ_CHECK(text == expected, "text '%s', expected '%s'", text.c_str(), expected.c_str());
        for (unsigned char c : text)
            FUZZ_CHECK(c >= 32 && c != 127, "character %d in the text", int(c));
    }
    return 0;
}
