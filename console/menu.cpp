// The command menu: single keys from standard input, the file names from the
// same stream, character by character.
#include <cstdio>

#include "console/service_context.h"
#include "link/console_out.h"

namespace {

char upperCase(int key) {
    return (key >= 'a' && key <= 'z') ? char(key - 'a' + 'A') : char(key);
}

bool isWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class WordRead { Read, EndOfInput, TooLong, HoldsNul };

// Skips white space, then takes characters up to the next white space, which
// stays in the input. A word that does not fit is read to its end and refused,
// so that none of its characters is taken as a key afterwards.
WordRead readWord(char (&word)[fileNameSize]) {
    int c = std::getchar();
    while (isWhiteSpace(c)) {
        c = std::getchar();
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
        c = std::getchar();
    }
    if (c != EOF) {
        std::ungetc(c, stdin);
    }
    word[length] = '\0';
    if (tooLong) {
        return WordRead::TooLong;
    }
    return holdsNul ? WordRead::HoldsNul : WordRead::Read;
}

enum class FileCommand { Load, Save, GermanReport, EnglishReport };

struct FileKey {
    char key;
    FileCommand command;
};
constexpr FileKey fileKeys[] = {
    {'L', FileCommand::Load},
    {'S', FileCommand::Save},
    {'P', FileCommand::GermanReport},
    {'E', FileCommand::EnglishReport},
};
constexpr int fileCommandCount = int(sizeof fileKeys / sizeof fileKeys[0]);

bool fileCommandOf(char key, FileCommand* command) {
    for (const FileKey& fileKey : fileKeys) {
        if (fileKey.key == key) {
            *command = fileKey.command;
            return true;
        }
    }
    return false;
}

void runFileCommand(ServiceContext& context, FileCommand command, char (&fileName)[fileNameSize]) {
    consolePrintf("\nFilename: ");
    WordRead read = readWord(fileName);
    if (read == WordRead::EndOfInput) {
        return;
    }
    if (read != WordRead::Read) {
        fileName[0] = '\0';  // a refused word names no file
        if (read == WordRead::TooLong) {
            consolePrintf("\nDateiname zu lang: hoechstens %d Zeichen!\n", fileNameSize - 1);
        } else {
            consolePrintf("\nDateiname ungueltig: er enthaelt ein Nullzeichen!\n");
        }
        return;
    }
    switch (command) {
    case FileCommand::Load:
        context.readParameterFile(fileName);
        break;
    case FileCommand::Save:
        context.writeParameterFile(fileName);
        break;
    case FileCommand::GermanReport:
        context.saveGerProtFile(fileName);
        break;
    case FileCommand::EnglishReport:
        context.saveEngProtFile(fileName);
        break;
    }
    consolePrintf("\n");
}

}  // namespace

void ServiceContext::runMenu() {
    char fileNames[fileCommandCount][fileNameSize] = {};
    showHelp();
    for (;;) {
        consolePrintf("\n>>");
        int input = std::getchar();
        if (input == EOF) {
            return;  // no further key can come: leave as X does
        }
        char key = upperCase(input);
        FileCommand fileCommand;
        if (fileCommandOf(key, &fileCommand)) {
            runFileCommand(*this, fileCommand, fileNames[int(fileCommand)]);
            continue;
        }
        switch (key) {
        case 'H':
        case '?':
            showHelp();
            break;
        case 'R':
            readCompleteRam();
            break;
        case 'W':
            writeCompleteRam();
            break;
        case 'V':
            verifyRam();
            break;
        case 'B':
            showBuffer();
            break;
        case 'X':
            return;
        default:
            break;
        }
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
    std::fputs("\n\n\n-------------------------------------------------------\n"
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
