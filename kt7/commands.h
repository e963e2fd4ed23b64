#pragma once
// The kt7 commands: the parsed command line in, an exit status out. Results go
// to `out`, messages and progress to `err`.
#include <cstdio>
#include <string>

#include "core/printf_like.h"
#include "kt7/options.h"

namespace kt7 {

struct Io {
    FILE* in;
    FILE* out;
    FILE* err;
    bool inIsTerminal;   // write asks before it sends
    bool errIsTerminal;  // progress lines are shown
    bool outLost;        // standard output was closed at start: results sent there are lost
};

// "kt7: " and the message, a line on `err`.
void say(const Io& io, const char* format, ...) KT7_PRINTF_LIKE(2, 3);
// The text on `out` as it is.
void print(const Io& io, const std::string& text);

// What runs a command: the parsed line in, kt7's exit status out.
using RunCommand = int (*)(const Options& options, const Io& io);
extern const RunCommand runPorts;
extern const RunCommand runRead;
extern const RunCommand runShow;
extern const RunCommand runDiff;
extern const RunCommand runVerify;
extern const RunCommand runWrite;
extern const RunCommand runGet;
extern const RunCommand runSet;
extern const RunCommand runReport;

}  // namespace kt7
