// The typed line of a file prompt: what it keeps, byte by byte.
#include <gtest/gtest.h>

#include <string>
#include "platform/pc/line_edit.h"

using namespace platform;

namespace {

std::string typed(const std::string& keys) {
    char text[lineInputLimit + 1] = {};
    LineEditor editor = {text, lineInputLimit, 0};
    for (unsigned char key : keys) {
        if (editLine(editor, key).ended) {
            break;
        }
    }
    return std::string(text, editor.length);
}

TEST(LineEdit, NamesKeepEveryByteButControlCharacters) {
    struct Case {
        const char* keys;
        const char* text;
    };
    const Case cases[] = {
        {"a\xC3\xBC"
         "b\r",
         "a\xC3\xBC"
         "b"},                                       // "aüb" from a UTF-8 terminal
        {"\x81\x94\xE1\xFF\r", "\x81\x94\xE1\xFF"},  // the PC's own ü, ö, ß and 255
        {"a\x01\x1F\x09"
         "b\r",
         "ab"},  // control characters are left out
        {"ab\x7F"
         "c\r",
         "ac"},                      // Delete takes back one
        {"\xC3\xBC\x08\r", "\xC3"},  // Backspace takes back one byte
        {"xyz\x1B"
         "\xE4\r",
         "\xE4"},  // Esc clears the line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(typed(c.keys), c.text);
    }
}

}  // namespace
