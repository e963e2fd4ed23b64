#pragma once
// Standard streams as kt7 needs to know them, one backend per OS
// (terminal_posix.cpp, terminal_win32.cpp).
#include <cstdio>

namespace platform {

// True when the stream is an interactive terminal (or console window).
bool isTerminal(FILE* stream);
// Bytes go through unchanged: no LF to CR LF on Windows.
void setBinaryMode(FILE* stream);
// While diverted, the programs this one starts (MODE, as the Windows port is
// prepared) write their standard output to standard error, so that results
// on standard output stay whole. POSIX starts none: nothing to divert.
void divertChildOutput(bool divert);

}  // namespace platform
