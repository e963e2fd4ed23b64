// The PC text screen and keyboard of nvservice-dos, on a terminal through
// ncurses: an 80-column screen that wraps at the last column and scrolls at
// the bottom, the PC's character set, keys as the PC keyboard gives them.
#define NCURSES_WIDECHAR 1
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <curses.h>
#include "platform/cp437_glyphs.h"
#include "platform/dos_io.h"
#include "platform/line_edit.h"

namespace {

constexpr int screenColumns = 80;
constexpr int breakCheckMs = 100;   // a waiting key read looks at Ctrl-Break this often
// After an Escape byte, ncurses waits this long for the rest of a function key's sequence before
// it gives Escape itself.
constexpr int escapeDelayMs = 25;

struct ScanCode {
    int key;
    uint8_t code;
};
constexpr ScanCode scanCodes[] = {
    {KEY_UP, 72},    {KEY_DOWN, 80},  {KEY_LEFT, 75},  {KEY_RIGHT, 77},  {KEY_IC, 82},
    {KEY_DC, 83},    {KEY_HOME, 71},  {KEY_END, 79},   {KEY_PPAGE, 73},  {KEY_NPAGE, 81},
    {KEY_F(1), 59},  {KEY_F(2), 60},  {KEY_F(3), 61},  {KEY_F(4), 62},   {KEY_F(5), 63},
    {KEY_F(6), 64},  {KEY_F(7), 65},  {KEY_F(8), 66},  {KEY_F(9), 67},   {KEY_F(10), 68},
};

struct Screen {
    WINDOW* window = nullptr;
    int rows = 0;
    // The second half of an extended key, owed to the next dosReadKey() call; -1 when nothing is
    // owed.
    int pendingScanCode = -1;
} pc;

// The signal handler only sets this flag, because endwin() and exit() may not be called from a
// handler; endOnBreak() does that work later, in normal flow.
volatile sig_atomic_t breakPressed = 0;

void noteBreak(int) {
    breakPressed = 1;
}

void endOnBreak() {
    if (breakPressed) {
        endwin();
        std::exit(breakExitCode);
    }
}

void putGlyph(uint16_t glyph) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, A_NORMAL, 0, nullptr);
    wadd_wch(pc.window, &cell);
}

// Keeps the column, as a bare line feed does. On the last row the text scrolls up instead and the
// cursor stays on that row.
void lineFeed() {
    int row, column;
    getyx(pc.window, row, column);
    if (row == pc.rows - 1) {
        wscrl(pc.window, 1);
        wmove(pc.window, row, column);
    } else {
        wmove(pc.window, row + 1, column);
    }
}

void putByte(uint8_t byte) {
    int row, column;
    getyx(pc.window, row, column);
    switch (byte) {
    case '\r':
        wmove(pc.window, row, 0);
        return;
    case '\n':
        lineFeed();
        return;
    // Moves without erasing; eraseBehindCursor() is the one that blanks a cell.
    case '\b':
        if (column > 0) {
            wmove(pc.window, row, column - 1);
        }
        return;
    case '\a':
        beep();
        return;
    default:
        break;
    }
    if (byte >= 32 && byte < 127) {
        waddch(pc.window, byte);
    } else if (byte < 32) {
        putGlyph(cp437Control[byte]);
    } else if (byte == 127) {
        putGlyph(cp437Delete);
    } else {
        // The table starts at byte 128, so byte 200 takes entry 72.
        putGlyph(cp437High[byte - 128]);
    }
}

// The next key as ncurses gives it, Ctrl-Break looked at while waiting.
int nextKey() {
    wrefresh(pc.window);
    for (;;) {
        // Gives ERR after breakCheckMs without a key, so the flag is looked at about ten times a
        // second even when nobody types.
        int key = wgetch(pc.window);
        endOnBreak();
        if (key != ERR && key != KEY_RESIZE) {
            return key;
        }
    }
}

// Back one cell, to the end of the row above after a wrap, and blank it.
void eraseBehindCursor() {
    int row, column;
    getyx(pc.window, row, column);
    if (column > 0) {
        wmove(pc.window, row, column - 1);
    } else if (row > 0) {
        // From row 5, column 0 of an 80-column window this goes to row 4, column 79. The width is
        // asked of the window, since a narrow terminal has fewer columns.
        wmove(pc.window, row - 1, getmaxx(pc.window) - 1);
    }
    wdelch(pc.window);
}


}  // namespace

void dosScreenStart() {
    // Must come before initscr(), or ncurses would not know the terminal's character encoding and
    // the wide glyphs would come out wrong.
    std::setlocale(LC_ALL, "");
    struct sigaction onBreak = {};
    onBreak.sa_handler = noteBreak;
    sigemptyset(&onBreak.sa_mask);
    sigaction(SIGINT, &onBreak, nullptr);   // set before initscr, so ncurses leaves it
    initscr();
    // Keys come without waiting for Enter, yet Ctrl-C still raises SIGINT, which raw() would
    // prevent.
    cbreak();
    noecho();
    // Enter then arrives as a carriage return, not turned into a newline.
    nonl();
    set_escdelay(escapeDelayMs);
    pc.rows = LINES;
    pc.window = COLS > screenColumns ? newwin(LINES, screenColumns, 0, 0) : stdscr;
    // Keypad, scrolling and timeout belong to one window each, so they are set on pc.window, which
    // may not be stdscr.
    keypad(pc.window, TRUE);
    scrollok(pc.window, TRUE);
    wtimeout(pc.window, breakCheckMs);
    wattrset(pc.window, A_NORMAL);
}

void dosScreenEnd() {
    endwin();
}

namespace {

void dosScreenWrite(const char* bytes, size_t count) {
    endOnBreak();
    for (size_t i = 0; i < count; ++i) {
        putByte(static_cast<uint8_t>(bytes[i]));
    }
    wrefresh(pc.window);
}

void dosScreenClear() {
    werase(pc.window);
    wmove(pc.window, 0, 0);
    wrefresh(pc.window);
}

void dosScreenLowIntensity() {
    wattroff(pc.window, A_BOLD);
}

void dosScreenMoveCursor(int column, int row) {
    // Callers count from 1 and give the column first; ncurses counts from 0 and takes the row
    // first. Column 1, row 1 becomes 0, 0.
    wmove(pc.window, row - 1, column - 1);
    wrefresh(pc.window);
}

// An extended key takes two calls: the up arrow gives 0, then 72. The owed code goes out before
// another key is waited for.
uint8_t dosReadKey() {
    uint8_t code;
    if (takePendingScanCode(pc.pendingScanCode, code)) {
        return code;
    }
    for (;;) {
        int key = nextKey();
        if (key == lineKeyDelete || key == KEY_BACKSPACE) {
            return lineKeyBackspace;
        }
        if (key == KEY_ENTER) {
            return lineKeyEnter;
        }
        if (key < 256) {
            return static_cast<uint8_t>(key);
        }
        // A key of 256 or above that the table lacks is dropped, and the loop waits for another.
        for (const ScanCode& scan : scanCodes) {
            if (scan.key == key) {
                pc.pendingScanCode = scan.code;
                return 0;
            }
        }
    }
}

// The next key in the line editor's codes.
int lineKey() {
    int key = nextKey();
    if (key == KEY_ENTER) {
        return lineKeyEnter;
    }
    return key == KEY_BACKSPACE ? lineKeyBackspace : key;
}

size_t dosReadLine(char* text, size_t capacity) {
    const LineScreen screen = {lineKey, eraseBehindCursor, putByte, [] { wrefresh(pc.window); }};
    size_t length = readEditedLine(text, capacity, screen);
    // Both characters are needed, as the line feed alone would keep the column.
    dosScreenWrite("\r\n", 2);
    return length;
}

}  // namespace

const ScreenDevice dosScreenDevice = {dosScreenWrite,      dosScreenClear, dosScreenLowIntensity,
                                      dosScreenMoveCursor, dosReadKey,     dosReadLine};
