// The PC's codes for the keys a terminal sends: each case names the key and
// the two keys (0 and the scan code) that the program reads for it.
#include <gtest/gtest.h>

#include <string>
#include "platform/pc/pc_keys.h"

using namespace platform;

namespace {

// Checks the translation of terminal keys into PC key codes in both directions in which it can go
// wrong: single keys against expected scan codes, and the whole pcKeyCodes table against itself
// for duplicates. Characters sent after Esc go through altKeyPress, which can refuse them. Keys
// without a character go through pcKeyPress, and modifiedKeySequence must give the terminal
// sequence for the same key and modifier.
struct AltCase {
    int character;  // sent after Esc
    uint8_t scanCode;
};

TEST(PcKeys, AltWithACharacterKeyGivesZeroAndItsScanCode) {
    // Upper and lower case share a code, as 'w' and 'W' both give 17. Both 8 and 127 give 14,
    // since terminals differ in which of them Backspace sends.
    const AltCase cases[] = {
        {'w', 17}, {'W', 17}, {'x', 45}, {'X', 45},  {'q', 16},  {'p', 25},  {'a', 30},  {'l', 38},
        {'z', 44}, {'m', 50}, {'r', 19}, {'1', 120}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
        {'[', 26}, {']', 27}, {';', 39}, {'\'', 40}, {'`', 41},  {'\\', 43}, {',', 51},  {'.', 52},
        {'/', 53}, {13, 28},  {127, 14}, {8, 14},    {9, 165},   {27, 1},
    };
    for (const AltCase& c : cases) {
        SCOPED_TRACE(c.character);
        // Starts as not extended, so the check below passes only if altKeyPress sets the field.
        PcKeyPress press = {false, 0};
        ASSERT_TRUE(altKeyPress(c.character, &press));
        EXPECT_TRUE(press.extended);
        EXPECT_EQ(press.code, c.scanCode);
    }
    for (int nothing : {int('!'), int('@'), int(' '), 0, 200}) {
        PcKeyPress press = {false, 0};
        EXPECT_FALSE(altKeyPress(nothing, &press)) << nothing;
    }
}

struct ExtendedCase {
    PcKey key;
    PcModifier modifier;
    const char* xtermSequence;  // nullptr: the unmodified key, which terminfo names
    uint8_t scanCode;
};

TEST(PcKeys, KeysWithoutACharacterGiveThePcScanCodes) {
    // In the xterm sequences the modifier is 1 plus 1 for Shift, 2 for Alt or 4 for Ctrl. Ctrl
    // with Up is therefore 1;5A and Alt with Up 1;3A.
    const ExtendedCase cases[] = {
        {PcKey::Up, PcModifier::None, nullptr, 72},          {PcKey::Insert, PcModifier::None, nullptr, 82},
        {PcKey::F1, PcModifier::None, nullptr, 59},          {PcKey::F10, PcModifier::None, nullptr, 68},
        {PcKey::F11, PcModifier::None, nullptr, 133},        {PcKey::F12, PcModifier::None, nullptr, 134},
        {PcKey::Left, PcModifier::Ctrl, "\033[1;5D", 115},   {PcKey::Right, PcModifier::Ctrl, "\033[1;5C", 116},
        {PcKey::Home, PcModifier::Ctrl, "\033[1;5H", 119},   {PcKey::End, PcModifier::Ctrl, "\033[1;5F", 117},
        {PcKey::PageUp, PcModifier::Ctrl, "\033[5;5~", 132}, {PcKey::PageDown, PcModifier::Ctrl, "\033[6;5~", 118},
        {PcKey::Up, PcModifier::Ctrl, "\033[1;5A", 141},     {PcKey::Delete, PcModifier::Ctrl, "\033[3;5~", 147},
        {PcKey::Up, PcModifier::Alt, "\033[1;3A", 152},      {PcKey::Down, PcModifier::Alt, "\033[1;3B", 160},
        {PcKey::Insert, PcModifier::Alt, "\033[2;3~", 162},  {PcKey::PageDown, PcModifier::Alt, "\033[6;3~", 161},
        {PcKey::F1, PcModifier::Shift, "\033[1;2P", 84},     {PcKey::F5, PcModifier::Shift, "\033[15;2~", 88},
        {PcKey::F11, PcModifier::Shift, "\033[23;2~", 135},  {PcKey::F4, PcModifier::Ctrl, "\033[1;5S", 97},
        {PcKey::F12, PcModifier::Ctrl, "\033[24;5~", 138},   {PcKey::F1, PcModifier::Alt, "\033[1;3P", 104},
        {PcKey::F12, PcModifier::Alt, "\033[24;3~", 140},    {PcKey::Left, PcModifier::Shift, "\033[1;2D", 75},
    };
    for (const ExtendedCase& c : cases) {
        // Skips the Esc byte so that the trace stays printable.
        SCOPED_TRACE(c.xtermSequence != nullptr ? c.xtermSequence + 1 : "plain");
        PcKeyPress press = pcKeyPress(c.key, c.modifier);
        EXPECT_TRUE(press.extended);
        EXPECT_EQ(press.code, c.scanCode);
        char sequence[16];
        size_t length = modifiedKeySequence(c.key, c.modifier, sequence, sizeof sequence);
        // An unmodified key must give length 0, which makes the string empty.
        EXPECT_EQ(std::string(sequence, length), c.xtermSequence != nullptr ? c.xtermSequence : "");
    }
}

TEST(PcKeys, NoTwoKeysShareAScanCodeUnlessThePcGivesThemOne) {
    // Shift with a cursor key gives the cursor key itself; everything else is distinct.
    bool seen[256] = {};
    for (int k = 0; k < pcKeyCount; ++k) {
        const PcKeyCodes& codes = pcKeyCodes[k];
        // Relies on the function keys standing last in PcKey; a cursor key added after F1 would be
        // held to the wrong rule.
        bool functionKey = k >= static_cast<int>(PcKey::F1);
        // A code left at 0 counts too, so two such entries would fail as duplicates.
        for (uint8_t code : {codes.plain, codes.ctrl, codes.alt}) {
            EXPECT_FALSE(seen[code]) << "scan code " << int(code) << " twice";
            seen[code] = true;
        }
        if (functionKey) {
            // Function keys have a Shift code of their own: F1 gives 59 plain and 84 with Shift.
            EXPECT_FALSE(seen[codes.shift]) << "scan code " << int(codes.shift) << " twice";
            seen[codes.shift] = true;
        } else {
            EXPECT_EQ(codes.shift, codes.plain);
        }
    }
}

}  // namespace
