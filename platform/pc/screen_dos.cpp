// The PC text screen and keyboard of nvservice-dos on DOS itself: the
// characters go straight into the 80 x 25 text page at B800:0000 (FS holds
// that segment), the cursor and scrolling through the video BIOS, keys from
// the keyboard BIOS.
#include "platform/pc/pc.h"
#include "platform/dosrt/dos_calls.h"
#include "platform/pc/line_edit.h"

namespace platform {

namespace {

constexpr uint8_t screenColumns = 80;
constexpr uint8_t screenRows = 25;
constexpr uint8_t blinkBit = 0x80;
constexpr uint8_t intensityBit = 0x08;
constexpr uint8_t ctrlC = 3;

struct Screen {
    uint8_t row;
    uint8_t column;
    uint8_t attribute;
    int pendingScanCode;
} pc;

// INT 10h with AX, BX, CX, DX; gives AX and DX after the call.
struct VideoResult {
    uint16_t ax;
    uint16_t dx;
};
VideoResult video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    asm volatile("push %%bp\n\tint $0x10\n\tpop %%bp" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory", "cc");
    return VideoResult{ax, dx};
}

void putCell(uint8_t row, uint8_t column, uint8_t character) {
    uint16_t offset = static_cast<uint16_t>((row * screenColumns + column) * 2);
    uint16_t cell = static_cast<uint16_t>(character | (pc.attribute << 8));
    asm volatile("movw %0, %%fs:(%1)" : : "r"(cell), "b"(offset) : "memory");
}

void placeCursor() {
    video(0x0200, 0, 0, static_cast<uint16_t>((pc.row << 8) | pc.column));
}

void scrollUp() {
    constexpr uint16_t wholeScreen = ((screenRows - 1) << 8) | (screenColumns - 1);
    video(0x0601, static_cast<uint16_t>(pc.attribute << 8), 0, wholeScreen);
}

void lineFeed() {
    if (pc.row == screenRows - 1) {
        scrollUp();
    } else {
        ++pc.row;
    }
}

void putByte(uint8_t byte) {
    switch (byte) {
    case '\r':
        pc.column = 0;
        return;
    case '\n':
        lineFeed();
        return;
    case '\b':
        if (pc.column > 0) {
            --pc.column;
        }
        return;
    case '\a':
        return;
    default:
        break;
    }
    putCell(pc.row, pc.column, byte);
    if (++pc.column == screenColumns) {
        pc.column = 0;
        lineFeed();
    }
}

bool keyWaiting() {
    uint8_t none;
    uint16_t ax = 0x0100;
    asm volatile("int $0x16\n\tsetz %1" : "+a"(ax), "=qm"(none) : : "cc");
    return none == 0;
}

uint16_t waitingKey() {
    uint16_t ax = 0x0100;
    asm volatile("int $0x16" : "+a"(ax) : : "cc");
    return ax;
}

uint16_t takeKey() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc");
    return ax;
}

// Ctrl-Break, noted by the BIOS break handler, or Ctrl-C waiting in the
// keyboard buffer, which DOS takes for a break at its own console output too.
// The keys go with the program, so that the shell does not take the break.
void endOnBreak() {
    if (dosBreakPressed() || (keyWaiting() && (waitingKey() & 0xFF) == ctrlC)) {
        while (keyWaiting()) {
            takeKey();
        }
        dosTerminate(breakExitCode);
    }
}

// The next key from the BIOS, character in the low byte, scan code in the
// high; Ctrl-Break (and Ctrl-C, as DOS takes it) looked at while waiting.
uint16_t nextKey() {
    for (;;) {
        endOnBreak();
        if (!keyWaiting()) {
            continue;
        }
        uint16_t key = takeKey();
        if ((key & 0xFF) == ctrlC) {
            dosTerminate(breakExitCode);
        }
        if (key != 0) {  // 0 is what the BIOS leaves for Ctrl-Break
            return key;
        }
    }
}

// Back one cell, to the end of the row above after a wrap, and blank it.
void eraseBehindCursor() {
    if (pc.column > 0) {
        --pc.column;
    } else if (pc.row > 0) {
        --pc.row;
        pc.column = screenColumns - 1;
    }
    putCell(pc.row, pc.column, ' ');
}

void screenWrite(const char* bytes, size_t count) {
    endOnBreak();
    for (size_t i = 0; i < count; ++i) {
        putByte(static_cast<uint8_t>(bytes[i]));
    }
    placeCursor();
}

void screenClear() {
    constexpr uint16_t wholeScreen = ((screenRows - 1) << 8) | (screenColumns - 1);
    video(0x0600, static_cast<uint16_t>(pc.attribute << 8), 0, wholeScreen);
    pc.row = 0;
    pc.column = 0;
    placeCursor();
}

void screenLowIntensity() {
    pc.attribute = static_cast<uint8_t>(pc.attribute & ~intensityBit);
}

void screenMoveCursor(int column, int row) {
    pc.column = static_cast<uint8_t>(column - 1);
    pc.row = static_cast<uint8_t>(row - 1);
    placeCursor();
}

uint8_t readKey() {
    uint8_t code;
    if (takePendingScanCode(pc.pendingScanCode, code)) {
        return code;
    }
    uint16_t key = nextKey();
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    if (character == 0 || character == 0xE0) {
        pc.pendingScanCode = key >> 8;
        return 0;
    }
    return character;
}

size_t readLine(char* text, size_t capacity) {
    const LineScreen screen = {[] { return static_cast<int>(nextKey() & 0xFF); }, eraseBehindCursor, putByte,
                               placeCursor};
    size_t length = readEditedLine(text, capacity, screen);
    screenWrite("\r\n", 2);
    return length;
}

}  // namespace

bool dosScreenStart() {
    // The attribute found at the cursor, without its blink bit, and the cursor itself.
    pc.attribute = static_cast<uint8_t>((video(0x0800, 0, 0, 0).ax >> 8) & ~blinkBit);
    uint16_t position = video(0x0300, 0, 0, 0).dx;
    pc.row = static_cast<uint8_t>(position >> 8);
    pc.column = static_cast<uint8_t>(position & 0xFF);
    pc.pendingScanCode = -1;
    return true;
}

void dosScreenEnd() {
    // Nothing to give back: the vectors go back when the program ends.
}

// The PC's keyboard never runs out of keys.
static bool keyboardEnded() {
    return false;
}

const ScreenDevice dosScreenDevice = {screenWrite, screenClear, screenLowIntensity, screenMoveCursor,
                                      readKey,     readLine,    keyboardEnded};

}  // namespace platform
