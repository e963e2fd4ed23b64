#pragma once
// kt7.log: the running record of every session, appended to by each run.
// Each line feed reaches the file as CR LF, written as such by the log
// itself, so that the file is the same on every platform. Entries gather in
// the log's own buffer and are written out in whole lines, each write-out one
// append, so that two runs in one folder never cut each other's lines: at the
// end of every menu command, when the buffer fills, and when the program ends
// (also by a signal). A log that could not be opened is skipped by every
// write; one that could not be written is said once on the console.
#include "core/printf_like.h"
#include <atomic>
#include <cstddef>
#include <cstdio>

namespace serial_link {

constexpr size_t logBufferSize = 64 * 1024;

struct ServiceLog {
    FILE* stream = nullptr;
    char pending[logBufferSize + 2];      // room for the line end an ending run adds
    std::atomic<size_t> pendingCount{0};  // read by the handler of an ending signal
    bool failureTold = false;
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
// Appends the whole lines gathered so far; an unfinished last line waits.
void writeOutServiceLog(ServiceLog& log);
// Appends all that is gathered, an unfinished line as it stands.
void writeOutAllOfServiceLog(ServiceLog& log);
// Appends all that is gathered, the run is ending by a signal: an unfinished
// entry gets its line end, so that the next run's lines stand apart from it.
// Safe in a signal handler: one write(2), nothing else.
void writeOutServiceLogOnSignal(ServiceLog& log);
void closeServiceLog(ServiceLog& log);

}  // namespace serial_link
