#pragma once
// nvservice-dos: its one program state, start-up, main loop and commands.
#include <cstdint>
#include "core/parameter_buffer.h"
#include "core/slot_catalogue.h"

namespace dos {

constexpr int typedNameCapacity = 127;  // a line read takes at most 126 characters
constexpr int fileNameLength = 79;      // of which only the first 79 name the file
// Exit codes besides 0 after X (or the end of the input); Ctrl-Break and the
// signals that end the program have theirs in the platform layer.
constexpr int openFailedExitCode = 1;
constexpr int terminalFailedExitCode = 2;

struct DosProgram {
    bool exitRequested;
    uint8_t commandKey;
    int32_t slotAddress;
    core::DosBuffer buffer;
    core::SlotCatalogue catalogue;
    char fileName[typedNameCapacity];
    // Set by a Read NVRAM that failed, cleared by one that succeeded or by a
    // loaded file; Write + Verify refuses such a buffer.
    bool bufferFromFailedRead;
};
extern DosProgram program;

// The keys of the help screen, one line each; the usage shows them too.
constexpr int helpKeyLineCount = 10;
extern const char* const helpKeyLines[helpKeyLineCount];

// Start-up, main loop and leaving; the screen and the link hardware must be
// in place. Gives the exit code: 0 after X, openFailedExitCode when comDevice
// could not be opened (then nothing has been drawn).
int runDosProgram();

void printHelp();
void readNvram();
void writeVerifyNvram();
void verifyNvram();
void showBuffer();
void loadFile();
void saveFile();
void saveGermanProtocolFile();
void saveEnglishProtocolFile();

}  // namespace dos
