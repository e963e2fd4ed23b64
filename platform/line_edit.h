#pragma once
// The editing rules of a typed line, apart from any screen: Backspace (or
// Delete) takes back the last character, Esc the whole line, Enter ends it;
// printable characters are taken up to the limit, every other key is left
// out. The screen layer shows what each step tells it to.
#include <cstddef>

// A typed line takes at most this many characters.
constexpr size_t lineInputLimit = 126;
constexpr int lineKeyEnter = 13;
constexpr int lineKeyBackspace = 8;
constexpr int lineKeyEscape = 27;
constexpr int lineKeyDelete = 127;

struct LineEditor {
    char* text;      // room for `limit` characters and the NUL
    size_t limit;
    size_t length;   // characters taken so far
};

struct LineEditStep {
    bool ended;      // Enter: the text is complete and NUL-terminated
    size_t erased;   // characters taken back, to be erased on the screen
    bool echo;       // the key was taken into the text: show it
};

LineEditStep editLine(LineEditor& editor, int key);
