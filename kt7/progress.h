#pragma once
// The progress line kt7 shows on a terminal during a transfer.
#include <cstdio>
#include <functional>
#include <string>

#include "kt7/session.h"

namespace kt7 {

// "reading: 12 of 64 slots, 0:34 left": time left at the pace so far, none
// before the first slot is done.
std::string progressText(const std::string& what, int done, int total, double elapsedSeconds);

// Seconds from any fixed point; tests give a clock of their own.
using Clock = std::function<double()>;
double steadySeconds();

// A Progress that redraws the line on `stream` (a terminal) in place; null
// stream: a Progress that shows nothing.
Progress progressLine(FILE* stream, const std::string& what, Clock clock = steadySeconds);
// Blanks the line again once the transfer ended.
void clearProgressLine(FILE* stream);

}  // namespace kt7
