// The command menu: single keys from standard input, the file names from the
// same stream, character by character.
#include <cstdio>

#include "console/service_context.h"
#include "link/console_out.h"
#include "platform/process/terminal.h"

using namespace platform;
using namespace core;
using namespace serial_link;

namespace console {

namespace {

char upperCase(int key) {
    return (key >= 'a' && key <= 'z') ? char(key - 'a' + 'A') : char(key);
}

bool isWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Keys and names come from standard input one character at a time. CR LF
// reads as one line feed, as a text-mode console hands it over, so that a
// script with CR LF line ends gives one prompt a line. Two characters can be
// put back: the one after a lone CR, and the white space after a word.
struct MenuInput {
    int putBack[2] = {};
    int putBackCount = 0;
    bool fromTerminal = false;
};

int rawInput(MenuInput& input) {
    return input.putBackCount > 0 ? input.putBack[--input.putBackCount] : std::getchar();
}

void unread(MenuInput& input, int c) {
    input.putBack[input.putBackCount++] = c;
}

int nextInput(MenuInput& input) {
    int c = rawInput(input);
    if (c == '\r') {
        int after = rawInput(input);
        if (after == '\n') {
            return '\n';
        }
        unread(input, after);
    }
    return c;
}

enum class WordRead { Read, EndOfInput, TooLong, HoldsNul, MoreWords };

// Skips white space, then takes characters up to the next white space, which
// stays in the input. A word that does not fit is read to its end and refused,
// so that none of its characters is taken as a key afterwards.
WordRead readWord(MenuInput& input, char (&word)[fileNameSize]) {
    int c = nextInput(input);
    while (isWhiteSpace(c)) {
        c = nextInput(input);
    }
    if (c == EOF) {
        return WordRead::EndOfInput;
    }
    int length = 0;
    bool tooLong = false;
    bool holdsNul = false;  // the name would silently end there
    while (c != EOF && !isWhiteSpace(c)) {
        holdsNul = holdsNul || c == '\0';
        if (length < fileNameSize - 1) {
            word[length++] = char(c);
        } else {
            tooLong = true;
        }
        c = nextInput(input);
    }
    unread(input, c);
    word[length] = '\0';
    if (tooLong) {
        return WordRead::TooLong;
    }
    return holdsNul ? WordRead::HoldsNul : WordRead::Read;
}

// A person who types "alte Werte.txt" means one name, not the name "alte"
// and the keys of "Werte.txt": at a terminal the rest of the line must be
// empty, else the whole line is dropped. Scripts keep their keys after the
// name on the same line.
WordRead refuseMoreWordsOnTheLine(MenuInput& input) {
    int c = nextInput(input);
    while (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r') {
        c = nextInput(input);
    }
    if (c == '\n' || c == EOF) {
        unread(input, c);
        return WordRead::Read;
    }
    while (c != '\n' && c != EOF) {
        c = nextInput(input);
    }
    unread(input, c);  // the line end gives its prompt as any other
    return WordRead::MoreWords;
}

WordRead readFileName(MenuInput& input, char (&fileName)[fileNameSize]) {
    WordRead read = readWord(input, fileName);
    if (read == WordRead::Read && input.fromTerminal) {
        read = refuseMoreWordsOnTheLine(input);
    }
    return read;
}

// The commands that take a file name, each with the operation it calls.
using FileOperation = void (ServiceContext::*)(const char* fileName);
struct FileKey {
    char key;
    FileOperation operation;
};
constexpr FileKey fileKeys[] = {
    {'L', &ServiceContext::readParameterFile},
    {'S', &ServiceContext::writeParameterFile},
    {'P', &ServiceContext::saveGerProtFile},
    {'E', &ServiceContext::saveEngProtFile},
};
constexpr int fileCommandCount = int(sizeof fileKeys / sizeof fileKeys[0]);

// The key's place in fileKeys; -1 for a key that takes no file name.
int fileCommandOf(char key) {
    for (int index = 0; index < fileCommandCount; ++index) {
        if (fileKeys[index].key == key) {
            return index;
        }
    }
    return -1;
}

void tellRefusedName(WordRead read) {
    if (read == WordRead::TooLong) {
        consolePrintf("\nDateiname zu lang: hoechstens %d Zeichen!\n", fileNameSize - 1);
    } else if (read == WordRead::HoldsNul) {
        consolePrintf("\nDateiname ungueltig: er enthaelt ein Nullzeichen!\n");
    } else {
        consolePrintf("\nDateiname ungueltig: er enthaelt ein Leerzeichen, die Zeile wird nicht ausgefuehrt!\n");
    }
}

void runFileCommand(ServiceContext& context, MenuInput& input, FileOperation operation,
                    char (&fileName)[fileNameSize]) {
    consolePrintf("\nFilename: ");
    WordRead read = readFileName(input, fileName);
    if (read == WordRead::EndOfInput) {
        return;
    }
    if (read != WordRead::Read) {
        fileName[0] = '\0';  // a refused word names no file
        tellRefusedName(read);
        return;
    }
    (context.*operation)(fileName);
    consolePrintf("\n");
}

// The commands of a single key; X is the menu's own.
void runKey(ServiceContext& context, char key) {
    switch (key) {
    case 'H':
    case '?':
        context.showHelp();
        break;
    case 'R':
        context.readCompleteRam();
        break;
    case 'W':
        context.writeCompleteRam();
        break;
    case 'V':
        context.verifyRam();
        break;
    case 'B':
        context.showBuffer();
        break;
    default:
        break;
    }
}

}  // namespace

void ServiceContext::runMenu() {
    char fileNames[fileCommandCount][fileNameSize] = {};
    MenuInput input;
    input.fromTerminal = isTerminal(stdin);
    showHelp();
    for (;;) {
        consolePrintf("\n>>");
        int c = nextInput(input);
        if (c == EOF) {
            return;  // no further key can come: leave as X does
        }
        char key = upperCase(c);
        int fileCommand = fileCommandOf(key);
        if (fileCommand >= 0) {
            runFileCommand(*this, input, fileKeys[fileCommand].operation, fileNames[fileCommand]);
        } else if (key == 'X') {
            return;
        } else {
            runKey(*this, key);
        }
        // Each command's entries reach the file as it ends, whatever comes
        // after. A console whose reader went away (head, a pager quit early)
        // ends nothing: every command the input still holds runs and logs.
        writeOutServiceLog(log);
    }
}

const char* const menuKeyLines[menuKeyLineCount] = {
    "H,? = Help\n",
    "R   = Read NVRAM\n",
    "W   = Write + Verify NVRAM\n",
    "V   = Verify NVRAM\n",
    "L   = Load File\n",
    "S   = Save File\n",
    "B   = Show Buffer\n",
    "P   = Save German Protocol File\n",
    "E   = Save English Protocol File\n",
    "X   = Exit\n",
};

void ServiceContext::showHelp() {
    std::fputs(
        "\n\n\n-------------------------------------------------------\n"
        "--               KT7 Service Programm                --\n"
        "-------------------------------------------------------\n\n",
        stdout);
    for (const char* line : menuKeyLines) {
        std::fputs(line, stdout);
    }
    std::fflush(stdout);
}

void ServiceContext::showBuffer() {
    for (int address = 0; address < slotCount; ++address) {
        std::printf("%-52s = %5d\n", catalogue.getName(address), int(buffer.getValue(address)));
    }
    std::fflush(stdout);
}

}  // namespace console
