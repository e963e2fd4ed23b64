#pragma once
// kt7.log: the running record of every session, appended to by each run.
// Each line feed reaches the file as CR LF, written as such by the log
// itself, so that the file is the same on every platform. The stream is
// buffered and never flushed on its own; a log that could not be opened is
// skipped by every write.
#include "core/printf_like.h"
#include <cstdio>

struct ServiceLog {
    FILE* stream = nullptr;
    // kt7's transfer log: a time stamp begins every line, and the bytes of
    // every command sent and reply received are written out with the tries.
    // kt7.log of nvservice has neither.
    bool wireDetail = false;
    bool atLineStart = true;
};

bool openServiceLog(ServiceLog& log, const char* path);  // false: no log
bool isLogOpen(const ServiceLog& log);
void logText(ServiceLog& log, const char* text);
void logPrintf(ServiceLog& log, const char* format, ...) KT7_PRINTF_LIKE(2, 3);
// With wireDetail only: "LABEL: 52 30 ..." on a line of its own.
void logWireBytes(ServiceLog& log, const char* label, const char* bytes, int count);
void closeServiceLog(ServiceLog& log);
