#pragma once
// The streams a kt7 command speaks through: results to `out`, messages and
// progress to `err`, answers from `in`.
#include <cstdio>
#include <string>

#include "core/printf_like.h"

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

}  // namespace kt7
