/*
 * Runs one interactive session: it opens the link, draws the title and key list, sends the
 * controller a carriage return, then reads one key at a time and looks it up in a table of
 * commands. The commands take no arguments and return nothing; they work on the shared `program`
 * record and the link's own state. A session ends when a command, or the end of the input, sets
 * `exitRequested`, which the loop tests only after the key has been handled.
 */
#include "dos/dos_program.h"

#include <cstring>
#include "dos/com_link.h"
#include "dos/screen_text.h"

using namespace core;

namespace dos {

DosProgram program;

const char* const helpKeyLines[helpKeyLineCount] = {
    "H,? = Help",
    "R   = Read NVRAM",
    "W   = Write + Verify NVRAM",
    "V   = Verify NVRAM",
    "L   = Load File",
    "S   = Save File",
    "B   = Show buffer",
    "P   = Save German Protocol File",
    "E   = Save English Protocol File",
    "X   = Exit",
};

namespace {

constexpr const char* title = "Service-Programm fuer KT7-NVRAM-Programmierung";
// Centres the 46-character title: (80 - 46) / 2 = 17.
constexpr int titleIndent = 17;
constexpr int screenColumns = 80;
constexpr int helpRow = 5;
constexpr const char* prompt = ">>";
constexpr int startupReplyLength = 3;

void requestExit() {
    program.exitRequested = true;
}

// Every entry is tested in turn against the key, whether or not one before matched.
struct CommandKey {
    const char* keys;
    void (*run)();
};
// No character stands in two entries, so a key runs at most one command; a shared one would run
// both, in table order.
constexpr CommandKey commandKeys[] = {
    {"xX", requestExit},
    {"rR", readNvram},
    {"wW", writeVerifyNvram},
    {"lL", loadFile},
    {"vV", verifyNvram},
    {"sS", saveFile},
    {"bB", showBuffer},
    {"pP", saveGermanProtocolFile},
    {"eE", saveEnglishProtocolFile},
    {"hH?", printHelp},
};

// `count` must not exceed screenColumns, or the fill and the terminator run past `row`.
void showRepeated(char c, int count) {
    char row[screenColumns + 1];
    std::memset(row, c, size_t(count));
    row[count] = '\0';
    showText(row);
}

void showTitleBlock() {
    // The asterisk rows fill the row, so the cursor wraps without a line end.
    showRepeated('*', screenColumns);
    showRepeated(' ', titleIndent);
    showLine(title);
    showRepeated('*', screenColumns);
}

void exchangeStartupLine() {
    // The controller's answer is not looked at, and a timeout here is no error.
    drainReceiver();
    if (!sendText("\r")) {
        showLineFormat("Send Error: %s: %s", comLink.hardware.deviceName(), comLink.hardware.lastErrorText());
        return;
    }
    // Each call gives up after receivePollLimit empty polls, so a silent controller delays the
    // first prompt but cannot block it. The errorFlag this may leave set is cleared by the read
    // and verify commands before they test it.
    for (int i = 0; i < startupReplyLength; ++i) {
        receiveChar();
    }
}

bool keyNames(const char* keys, uint8_t key) {
    // strchr also finds the terminating zero, so without the first test key 0, sent ahead of a
    // scan code, would match every entry and run all commands.
    return key != 0 && std::strchr(keys, key) != nullptr;
}

void runMainLoop() {
    do {
        showText(prompt);
        program.commandKey = screen.readKey();
        if (screen.inputEnded()) {
            requestExit();
        }
        for (const CommandKey& command : commandKeys) {
            if (keyNames(command.keys, program.commandKey)) {
                command.run();
            }
        }
    } while (!program.exitRequested);
}

}  // namespace

void printHelp() {
    // The key list stands between two empty lines.
    showLine("");
    for (const char* line : helpKeyLines) {
        showLine(line);
    }
    showLine("");
}

int runDosProgram() {
    if (!openLink()) {
        return openFailedExitCode;
    }
    program.exitRequested = false;
    fillCatalogue(program.catalogue, CatalogueEdition::Dos);
    program.buffer = DosBuffer{};
    screen.clear();
    screen.lowIntensity();
    showTitleBlock();
    screen.moveCursor(1, helpRow);
    printHelp();
    exchangeStartupLine();
    runMainLoop();
    closeLink();
    screen.clear();
    return 0;
}

}  // namespace dos
