#pragma once
// Standard streams as kt7 needs to know them, one backend per OS
// (terminal_posix.cpp, terminal_win32.cpp).
#include <cstdio>

// True when the stream is an interactive terminal (or console window).
bool isTerminal(FILE* stream);
// Bytes go through unchanged: no LF to CR LF on Windows.
void setBinaryMode(FILE* stream);
