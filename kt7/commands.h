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

int runPorts(const Options& options, const Io& io);
int runRead(const Options& options, const Io& io);
int runShow(const Options& options, const Io& io);
int runDiff(const Options& options, const Io& io);
int runVerify(const Options& options, const Io& io);
int runWrite(const Options& options, const Io& io);
int runGet(const Options& options, const Io& io);
int runSet(const Options& options, const Io& io);
int runReport(const Options& options, const Io& io);

}  // namespace kt7
