/*
 * Maps keys and modifiers to PC scan codes, and builds the escape sequences under which a terminal
 * sends the same keys. Keys without a character are looked up by their enum value in two parallel
 * tables, so both must keep the order of PcKey. Alt with a character is searched for by that
 * character instead. Nothing here changes shared state.
 */
#include "platform/pc/pc_keys.h"

#include <cstdio>
#include <cstring>

namespace platform {

// Columns are plain, Shift, Ctrl and Alt. F1 to F10 count up by one in each column, but F11 and
// F12 do not continue those runs.
const PcKeyCodes pcKeyCodes[pcKeyCount] = {
    {72, 72, 141, 152},  // Up
    {80, 80, 145, 160},  // Down
    {77, 77, 116, 157},  // Right
    {75, 75, 115, 155},  // Left
    {71, 71, 119, 151},  // Home
    {79, 79, 117, 159},  // End
    {82, 82, 146, 162},  // Insert
    {83, 83, 147, 163},  // Delete
    {73, 73, 132, 153},  // PageUp
    {81, 81, 118, 161},  // PageDown
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};

namespace {

// The PC's Alt scan codes by the key's character: the letter rows, the digit
// row, and the keys with a character of their own.
struct AltRow {
    const char* characters;
    // Code of the first character; each later one adds its position, so the order of the string
    // matters.
    uint8_t firstCode;
};
constexpr AltRow altRows[] = {
    {"qwertyuiop[]", 16},
    {"asdfghjkl;'`", 30},
    {"\\zxcvbnm,./", 43},
    {"1234567890-=", 120},
};
struct AltSingle {
    int character;
    uint8_t code;
};
// Backspace and Enter are listed under both codes that can arrive for them.
constexpr AltSingle altSingles[] = {
    {27, 1}, {8, 14}, {127, 14}, {13, 28}, {10, 28}, {9, 165},
};

// How an xterm-like terminal names a key in its modified form: "CSI 1;m X"
// or "CSI n;m ~".
struct XtermForm {
    int number;
    char final;
};
// The numbers skip 16 and 22, so they cannot be computed from the key's position.
constexpr XtermForm xtermForms[pcKeyCount] = {
    {1, 'A'},  {1, 'B'},  {1, 'C'},  {1, 'D'},  {1, 'H'},  {1, 'F'},  {2, '~'},  {3, '~'},
    {5, '~'},  {6, '~'},  {1, 'P'},  {1, 'Q'},  {1, 'R'},  {1, 'S'},  {15, '~'}, {17, '~'},
    {18, '~'}, {19, '~'}, {20, '~'}, {21, '~'}, {23, '~'}, {24, '~'},
};

int lowerCase(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

PcKeyPress pcKeyPress(PcKey key, PcModifier modifier) {
    const PcKeyCodes& codes = pcKeyCodes[static_cast<int>(key)];
    switch (modifier) {
    case PcModifier::Shift:
        return PcKeyPress{true, codes.shift};
    case PcModifier::Ctrl:
        return PcKeyPress{true, codes.ctrl};
    case PcModifier::Alt:
        return PcKeyPress{true, codes.alt};
    case PcModifier::None:
        break;
    }
    return PcKeyPress{true, codes.plain};
}

bool altKeyPress(int character, PcKeyPress* press) {
    // The rows hold small letters only, so Alt with a capital finds the same key.
    int c = lowerCase(character);
    for (const AltSingle& single : altSingles) {
        if (single.character == c) {
            *press = PcKeyPress{true, single.code};
            return true;
        }
    }
    // strchr would match 0 at the string's end, and would cut larger values down to a char.
    if (c <= 0 || c > 127) {
        return false;
    }
    for (const AltRow& row : altRows) {
        // For 'D', 'd' stands at position 2 of the second row, which gives 30 + 2 = 32.
        const char* at = std::strchr(row.characters, c);
        if (at != nullptr) {
            *press = PcKeyPress{true, static_cast<uint8_t>(row.firstCode + (at - row.characters))};
            return true;
        }
    }
    return false;
}

size_t modifiedKeySequence(PcKey key, PcModifier modifier, char* out, size_t size) {
    if (modifier == PcModifier::None) {
        return 0;
    }
    // xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
    int parameter = modifier == PcModifier::Shift ? 2 : modifier == PcModifier::Alt ? 3 : 5;
    // Ctrl-Left has the form 1 and 'D' with parameter 5: six characters, so `size` must be at
    // least 7.
    const XtermForm& form = xtermForms[static_cast<int>(key)];
    int length = std::snprintf(out, size, "\033[%d;%d%c", form.number, parameter, form.final);
    // snprintf returns the length it needed, so a value equal to `size` already means the text was
    // cut.
    return length > 0 && static_cast<size_t>(length) < size ? static_cast<size_t>(length) : 0;
}

}  // namespace platform
