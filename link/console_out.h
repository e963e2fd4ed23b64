#pragma once
// Console lines of nvservice. Every print is flushed at once, so that each
// progress dot shows as its slot is done and each prompt stands before input
// is awaited, also when standard output is a pipe.
#include "link/service_log.h"

// Room for one formatted line: a 255-character file name and its message.
constexpr int messageSize = 1024;

void consolePrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The same line on the console, then in the log.
void tellBoth(ServiceLog& log, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The same line in the log, then on the console.
void tellLogFirst(ServiceLog& log, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
