#pragma once
// Console lines of nvservice. Every print is flushed at once, so that each
// progress dot shows as its slot is done and each prompt stands before input
// is awaited, also when standard output is a pipe.
#include "core/printf_like.h"
#include "link/service_log.h"

namespace serial_link {

// Room for one formatted line: a 255-character file name and its message.
constexpr int messageSize = 1024;

void consolePrintf(const char* format, ...) KT7_PRINTF_LIKE(1, 2);

// Why something failed, on standard error only: the console's and the log's
// lines stay as they are, and a technician at a terminal still reads why.
void reasonPrintf(const char* format, ...) KT7_PRINTF_LIKE(1, 2);

// The same line on the console, then in the log.
void tellBoth(ServiceLog& log, const char* format, ...) KT7_PRINTF_LIKE(2, 3);

// The same line in the log, then on the console.
void tellLogFirst(ServiceLog& log, const char* format, ...) KT7_PRINTF_LIKE(2, 3);

}  // namespace serial_link
