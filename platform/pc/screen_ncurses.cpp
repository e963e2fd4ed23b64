// The PC text screen and keyboard of nvservice-dos, on a terminal through
// ncurses: an 80-column screen that wraps at the last column and scrolls at
// the bottom, the PC's character set, keys as the PC keyboard gives them, and
// the screen left as the program leaves it (no alternate screen to go back to).
#define NCURSES_WIDECHAR 1
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>
#include "platform/pc/cp437_glyphs.h"
#include "platform/pc/pc.h"
#include "platform/pc/line_edit.h"
#include "platform/pc/pc_keys.h"

namespace platform {

namespace {

constexpr int screenColumns = 80;
constexpr int breakCheckMs = 100;  // a waiting key read looks at Ctrl-Break this often
constexpr int escapeDelayMs = 25;
// Keys that define_key adds: this base plus the PC's scan code.
constexpr int scanKeyBase = KEY_MAX + 1;

// ncurses' own names of keys without a character.
struct CursesKey {
    int key;
    PcKey pcKey;
    PcModifier modifier;
};
constexpr CursesKey cursesKeys[] = {
    {KEY_UP, PcKey::Up, PcModifier::None},
    {KEY_DOWN, PcKey::Down, PcModifier::None},
    {KEY_RIGHT, PcKey::Right, PcModifier::None},
    {KEY_LEFT, PcKey::Left, PcModifier::None},
    {KEY_HOME, PcKey::Home, PcModifier::None},
    {KEY_END, PcKey::End, PcModifier::None},
    {KEY_IC, PcKey::Insert, PcModifier::None},
    {KEY_DC, PcKey::Delete, PcModifier::None},
    {KEY_PPAGE, PcKey::PageUp, PcModifier::None},
    {KEY_NPAGE, PcKey::PageDown, PcModifier::None},
    {KEY_A1, PcKey::Home, PcModifier::None},
    {KEY_A3, PcKey::PageUp, PcModifier::None},
    {KEY_C1, PcKey::End, PcModifier::None},
    {KEY_C3, PcKey::PageDown, PcModifier::None},
    {KEY_SR, PcKey::Up, PcModifier::Shift},
    {KEY_SF, PcKey::Down, PcModifier::Shift},
    {KEY_SRIGHT, PcKey::Right, PcModifier::Shift},
    {KEY_SLEFT, PcKey::Left, PcModifier::Shift},
    {KEY_SHOME, PcKey::Home, PcModifier::Shift},
    {KEY_SEND, PcKey::End, PcModifier::Shift},
    {KEY_SIC, PcKey::Insert, PcModifier::Shift},
    {KEY_SDC, PcKey::Delete, PcModifier::Shift},
    {KEY_SPREVIOUS, PcKey::PageUp, PcModifier::Shift},
    {KEY_SNEXT, PcKey::PageDown, PcModifier::Shift},
};
// Function keys as terminfo numbers them: 1-12 plain, then Shift, Ctrl, Ctrl-Shift, Alt.
constexpr int functionKeys = 12;
constexpr PcModifier functionKeyBanks[] = {PcModifier::None, PcModifier::Shift, PcModifier::Ctrl, PcModifier::None,
                                           PcModifier::Alt};

struct Screen {
    WINDOW* window = nullptr;
    int rows = 0;
    int pendingScanCode = -1;
    bool inputEnded = false;
} pc;

volatile sig_atomic_t breakPressed = 0;
volatile sig_atomic_t endSignal = 0;

void noteBreak(int) {
    breakPressed = 1;
}

void noteEndSignal(int signal) {
    endSignal = signal;
}

void watchSignal(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);  // no SA_RESTART: a blocked call returns to look
}

// Leaves the terminal in its own modes with the screen as it stands and the
// cursor where the program left it (endwin puts it in the last row).
void leaveScreen() {
    int row = 0;
    int column = 0;
    getyx(pc.window, row, column);
    endwin();
    if (cursor_address != nullptr) {
        tputs(tparm(cursor_address, row, column), 1, std::putchar);
    }
    std::fflush(stdout);
}

void endOnSignals(bool breakCounts) {
    if (breakCounts && breakPressed) {
        leaveScreen();
        std::exit(breakExitCode);
    }
    if (endSignal != 0) {
        leaveScreen();
        std::exit(signalExitCodeBase + endSignal);
    }
}

// Ctrl-Z, Ctrl-\, Ctrl-S and Ctrl-V are plain keys on the PC: only Ctrl-C
// keeps a meaning of the terminal's, as Ctrl-Break.
void keepPlainKeys() {
    termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) != 0) {
        return;
    }
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
}

// ncurses switches to the terminal's alternate screen as it starts and back
// as it ends; DOS has no such thing. Once ncurses has made its switch, this
// switches back and clears the screen that stays.
void stayOnMainScreen() {
    refresh();
    if (exit_ca_mode != nullptr) {
        tputs(exit_ca_mode, 1, std::putchar);
        std::fflush(stdout);
    }
    clearok(curscr, TRUE);
    refresh();
}

void defineModifiedKeys() {
    constexpr PcModifier modifiers[] = {PcModifier::Shift, PcModifier::Ctrl, PcModifier::Alt};
    for (int k = 0; k < pcKeyCount; ++k) {
        for (PcModifier modifier : modifiers) {
            char sequence[16];
            PcKey key = static_cast<PcKey>(k);
            if (modifiedKeySequence(key, modifier, sequence, sizeof sequence) > 0) {
                define_key(sequence, scanKeyBase + pcKeyPress(key, modifier).code);
            }
        }
    }
}

void putGlyph(uint16_t glyph) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, A_NORMAL, 0, nullptr);
    wadd_wch(pc.window, &cell);
}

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
        putGlyph(cp437High[byte - 128]);
    }
}

// True when standard input has come to its end (end of file, or a terminal
// that is gone); a key read then waits no more.
bool inputAtEnd() {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) {
        return false;
    }
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        return true;
    }
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0) {
        return waiting == 0;
    }
    // No count to ask for (a file, the null device): a read tells.
    unsigned char byte = 0;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) {
        ungetch(byte);
    }
    return got == 0;
}

// The next key as ncurses gives it, Ctrl-Break looked at while waiting; ERR
// once the input has ended.
int nextKey() {
    wrefresh(pc.window);
    while (!pc.inputEnded) {
        int key = wgetch(pc.window);
        endOnSignals(true);
        if (key != ERR && key != KEY_RESIZE) {
            return key;
        }
        pc.inputEnded = key == ERR && inputAtEnd();
    }
    return ERR;
}

// A key that follows Esc at once is the terminal's way of saying Alt.
PcKeyPress afterEscape() {
    wtimeout(pc.window, escapeDelayMs);
    int key = wgetch(pc.window);
    wtimeout(pc.window, breakCheckMs);
    PcKeyPress press = {false, lineKeyEscape};
    if (key == ERR) {
        return press;
    }
    if (key < 256 && altKeyPress(key, &press)) {
        return press;
    }
    for (const CursesKey& known : cursesKeys) {
        if (known.key == key && known.modifier == PcModifier::None) {
            return pcKeyPress(known.pcKey, PcModifier::Alt);
        }
    }
    ungetch(key);
    return PcKeyPress{false, lineKeyEscape};
}

bool functionKeyPress(int key, PcKeyPress* press) {
    int number = key - KEY_F(1);
    if (number < 0 || number >= functionKeys * 5) {
        return false;
    }
    *press = pcKeyPress(static_cast<PcKey>(static_cast<int>(PcKey::F1) + number % functionKeys),
                        functionKeyBanks[number / functionKeys]);
    return true;
}

// A key of ncurses as the PC gives it; false for a key the PC has no code for.
bool translateKey(int key, PcKeyPress* press) {
    if (key == lineKeyDelete || key == KEY_BACKSPACE) {
        *press = PcKeyPress{false, lineKeyBackspace};
    } else if (key == KEY_ENTER) {
        *press = PcKeyPress{false, lineKeyEnter};
    } else if (key == 0) {
        *press = PcKeyPress{true, ctrlTwoScanCode};
    } else if (key == lineKeyEscape) {
        *press = afterEscape();
    } else if (key < 256) {
        *press = PcKeyPress{false, static_cast<uint8_t>(key)};
    } else if (key == KEY_BTAB) {
        *press = PcKeyPress{true, shiftTabScanCode};
    } else if (key == KEY_B2) {
        *press = PcKeyPress{true, keypadCentreScanCode};
    } else if (key >= scanKeyBase && key < scanKeyBase + 256) {
        *press = PcKeyPress{true, static_cast<uint8_t>(key - scanKeyBase)};
    } else if (!functionKeyPress(key, press)) {
        for (const CursesKey& known : cursesKeys) {
            if (known.key == key) {
                *press = pcKeyPress(known.pcKey, known.modifier);
                return true;
            }
        }
        return false;
    }
    return true;
}

// The next key the PC would give; false once the input has ended.
bool nextPcKey(PcKeyPress* press) {
    for (;;) {
        int key = nextKey();
        if (key == ERR) {
            return false;
        }
        if (translateKey(key, press)) {
            return true;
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
        wmove(pc.window, row - 1, getmaxx(pc.window) - 1);
    }
    wdelch(pc.window);
}

}  // namespace

bool dosScreenStart() {
    std::setlocale(LC_ALL, "");
    // Set before ncurses starts, so that it leaves them to this program.
    watchSignal(SIGINT, noteBreak);
    watchSignal(SIGTERM, noteEndSignal);
    watchSignal(SIGHUP, noteEndSignal);
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        return false;
    }
    cbreak();
    noecho();
    nonl();
    keepPlainKeys();
    set_escdelay(escapeDelayMs);
    defineModifiedKeys();
    pc.rows = LINES;
    pc.window = COLS > screenColumns ? newwin(LINES, screenColumns, 0, 0) : stdscr;
    keypad(pc.window, TRUE);
    scrollok(pc.window, TRUE);
    wtimeout(pc.window, breakCheckMs);
    wattrset(pc.window, A_NORMAL);
    stayOnMainScreen();
    return true;
}

void dosScreenEnd() {
    leaveScreen();
}

void dosCheckBreak() {
    endOnSignals(true);
}

void dosCheckEndSignals() {
    endOnSignals(false);
}

namespace {

void dosScreenWrite(const char* bytes, size_t count) {
    endOnSignals(true);
    for (size_t i = 0; i < count; ++i) {
        putByte(static_cast<uint8_t>(bytes[i]));
    }
    wrefresh(pc.window);
}

void dosScreenClear() {
    wclear(pc.window);
    wmove(pc.window, 0, 0);
    wrefresh(pc.window);
}

void dosScreenLowIntensity() {
    wattroff(pc.window, A_BOLD);
}

void dosScreenMoveCursor(int column, int row) {
    wmove(pc.window, row - 1, column - 1);
    wrefresh(pc.window);
}

uint8_t dosReadKey() {
    uint8_t code;
    if (takePendingScanCode(pc.pendingScanCode, code)) {
        return code;
    }
    PcKeyPress press;
    if (!nextPcKey(&press)) {
        return 0;
    }
    if (press.extended) {
        pc.pendingScanCode = press.code;
        return 0;
    }
    return press.code;
}

// The next key of a typed line in the line editor's codes: keys without a
// character are passed over, as the PC's line input does; the end of the
// input ends the line.
int lineKey() {
    PcKeyPress press;
    while (nextPcKey(&press)) {
        if (!press.extended) {
            return press.code;
        }
    }
    return lineKeyEnter;
}

size_t dosReadLine(char* text, size_t capacity) {
    const LineScreen screen = {lineKey, eraseBehindCursor, putByte, [] { wrefresh(pc.window); }};
    size_t length = readEditedLine(text, capacity, screen);
    if (pc.inputEnded) {
        return length;
    }
    dosScreenWrite("\r\n", 2);
    return length;
}

bool dosInputEnded() {
    return pc.inputEnded;
}

}  // namespace

const ScreenDevice dosScreenDevice = {dosScreenWrite, dosScreenClear, dosScreenLowIntensity, dosScreenMoveCursor,
                                      dosReadKey,     dosReadLine,    dosInputEnded};

}  // namespace platform
