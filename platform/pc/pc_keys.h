#pragma once
// What the PC keyboard gives for the keys a terminal can send: a key without
// a character comes as 0 and its scan code. One table per kind of key; the
// terminal layer looks its keys up here.
#include <cstddef>
#include <cstdint>

namespace platform {

// The keys that have no character, in the order of pcKeyCodes.
enum class PcKey : uint8_t {
    Up,
    Down,
    Right,
    Left,
    Home,
    End,
    Insert,
    Delete,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};
constexpr int pcKeyCount = 22;

enum class PcModifier : uint8_t { None, Shift, Ctrl, Alt };

struct PcKeyCodes {
    uint8_t plain;
    uint8_t shift;
    uint8_t ctrl;
    uint8_t alt;
};
extern const PcKeyCodes pcKeyCodes[pcKeyCount];

// What a key read gives: a character, or 0 followed by `code`.
struct PcKeyPress {
    bool extended;
    uint8_t code;
};

PcKeyPress pcKeyPress(PcKey key, PcModifier modifier);
// Alt held with the key of this character (as a terminal sends it: Esc, then
// the character); false for a character that gives nothing with Alt.
bool altKeyPress(int character, PcKeyPress* press);

// The sequence an xterm-like terminal sends for the key with Shift, Ctrl or
// Alt held ("\033[1;5D" is Ctrl-Left); the length, 0 when it does not fit.
size_t modifiedKeySequence(PcKey key, PcModifier modifier, char* out, size_t size);

// Scan codes of keys with a character of their own, where the PC has no character.
constexpr uint8_t shiftTabScanCode = 15;
constexpr uint8_t keypadCentreScanCode = 76;
constexpr uint8_t ctrlTwoScanCode = 3;  // Ctrl-@ / Ctrl-Space: character 0

}  // namespace platform
