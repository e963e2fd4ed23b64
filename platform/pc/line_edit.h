#pragma once
// The editing rules of a typed line, apart from any screen: Backspace (or
// Delete) takes back the last character, Esc the whole line, Enter ends it;
// every byte that is no control character is taken up to the limit (those
// of 128 and above too), every other key is left out. The screen layer shows
// what each step tells it to.
#include <cstddef>
#include <cstdint>

namespace platform {

// A typed line takes at most this many characters.
constexpr size_t lineInputLimit = 126;
constexpr int lineKeyEnter = 13;
constexpr int lineKeyBackspace = 8;
constexpr int lineKeyEscape = 27;
constexpr int lineKeyDelete = 127;

struct LineEditor {
    char* text;  // room for `limit` characters and the NUL
    size_t limit;
    size_t length;  // characters taken so far
};

struct LineEditStep {
    bool ended;     // Enter: the text is complete and NUL-terminated
    size_t erased;  // characters taken back, to be erased on the screen
    bool echo;      // the key was taken into the text: show it
};

LineEditStep editLine(LineEditor& editor, int key);

// What a screen gives the line reader: the next key in the codes above, how to
// take back the cell behind the cursor (to the end of the row above after a
// wrap), how to show a taken character and how to bring the screen up to date.
struct LineScreen {
    int (*nextKey)();
    void (*eraseBehindCursor)();
    void (*echo)(uint8_t character);
    void (*show)();
};

// Reads a line into `text` (room for `capacity` bytes with the NUL, at most
// lineInputLimit characters) until Enter, each step shown on `screen`; the
// length. The caller ends the line on the screen.
size_t readEditedLine(char* text, size_t capacity, const LineScreen& screen);

// An extended key reaches the program as two reads, as the PC keyboard BIOS
// gives it: a 0, then its scan code. `pending` is the scan code still to come,
// or -1; true (and `code` set) when a read is answered by it.
bool takePendingScanCode(int& pending, uint8_t& code);

}  // namespace platform
