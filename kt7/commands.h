#pragma once
// The kt7 commands: a command line in, an exit status out. Results go to
// `out`, messages and progress to `err`.
#include <cstdio>
#include <string>
#include <vector>

struct Io {
    FILE* in;
    FILE* out;
    FILE* err;
    bool inIsTerminal;   // write asks before it sends
    bool errIsTerminal;  // progress lines are shown
    bool outLost;        // standard output was closed at start: results sent there are lost
};

int runKt7(const std::vector<std::string>& arguments, const Io& io);
