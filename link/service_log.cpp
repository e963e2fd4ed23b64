/*
 * Turns text into log lines and gathers them in memory, so that the file can receive whole lines
 * at a time. Text is split at its line feeds, each piece passes into the pending bytes, and
 * appendFront moves them from there to the file. The pending bytes and their count are shared with
 * the handler of an ending signal, so the count grows only after the bytes are in place, and
 * termination is held while they are moved. The log must be opened first; while no stream is set,
 * the writes do nothing.
 */
#include "link/service_log.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "link/console_out.h"
#include "platform/files/file_places.h"
#include "platform/process/local_time.h"
#include "platform/process/process.h"

using namespace platform;

namespace serial_link {

namespace {

// The end of the last CR LF in the gathered bytes; 0 when there is none.
size_t endOfWholeLines(const ServiceLog& log, size_t count) {
    // Searches backwards: for the six bytes a, b, CR, LF, c, d it returns 4, and c, d stay behind
    // as the unfinished line.
    for (size_t end = count; end >= 2; --end) {
        if (log.pending[end - 2] == '\r' && log.pending[end - 1] == '\n') {
            return end;
        }
    }
    return 0;
}

void tellFailureOnce(ServiceLog& log) {
    if (!log.failureTold) {
        log.failureTold = true;
        consolePrintf("\nWarnung: kt7.log kann nicht geschrieben werden, Eintraege gehen verloren!\n");
    }
}

// Appends the first `length` gathered bytes and keeps the rest for later.
// A failed append loses those bytes: keeping them would only fill the buffer.
void appendFront(ServiceLog& log, size_t length) {
    holdTermination();  // the signal handler reads the buffer
    size_t count = log.pendingCount.load();
    bool appended = appendToFile(log.stream, log.pending, length);
    // Between this move and the store of the new count the two disagree; a signal handled here
    // would append the wrong bytes.
    std::memmove(log.pending, log.pending + length, count - length);
    log.pendingCount.store(count - length);
    releaseTermination();
    if (!appended) {
        tellFailureOnce(log);
    }
}

void gather(ServiceLog& log, const char* bytes, size_t length) {
    size_t count = log.pendingCount.load();
    if (count + length > logBufferSize) {
        size_t whole = endOfWholeLines(log, count);
        // Without a CR LF in the buffer the unfinished line itself has to go out, as there is no
        // other way to make room.
        appendFront(log, whole > 0 ? whole : count);
        count = log.pendingCount.load();
    }
    if (length > logBufferSize - count) {
        length = logBufferSize - count;  // longer than the whole buffer: no entry is
    }
    std::memcpy(log.pending + count, bytes, length);
    log.pendingCount.store(count + length);  // after the bytes: the handler sees whole ones
}

// "2026-12-22 15:07:03.125 ", local time to the millisecond.
void gatherTimeStamp(ServiceLog& log) {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local = localTimeOf(seconds);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char withMillis[40];
    int length = std::snprintf(withMillis, sizeof withMillis, "%s.%03d ", stamp, int(millis));
    gather(log, withMillis, size_t(length));
}

}  // namespace

bool openServiceLog(ServiceLog& log, const char* path) {
    log.stream = openAppendFile(path);
    log.pendingCount.store(0);
    log.failureTold = false;
    return log.stream != nullptr;
}

bool isLogOpen(const ServiceLog& log) {
    return log.stream != nullptr;
}

void logText(ServiceLog& log, const char* text) {
    if (log.stream == nullptr) {
        return;
    }
    while (*text != '\0') {
        // Only at a line's start, so an entry put together by several calls gets one stamp.
        if (log.wireDetail && log.atLineStart) {
            gatherTimeStamp(log);
        }
        const char* lineFeed = std::strchr(text, '\n');
        // A text of a, LF, b is gathered as a, then CR LF, then b, which leaves atLineStart false
        // for the next call.
        size_t length = lineFeed != nullptr ? size_t(lineFeed - text) : std::strlen(text);
        gather(log, text, length);
        if (lineFeed == nullptr) {
            log.atLineStart = false;
            return;
        }
        gather(log, "\r\n", 2);
        log.atLineStart = true;
        text = lineFeed + 1;
    }
}

void logPrintf(ServiceLog& log, const char* format, ...) {
    if (log.stream == nullptr) {
        return;
    }
    char text[messageSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    logText(log, text);
}

void logWireBytes(ServiceLog& log, const char* label, const char* bytes, int count) {
    if (!log.wireDetail) {
        return;
    }
    // Ends a line still open, so that the label stands at the start of its own.
    if (!log.atLineStart) {
        logText(log, "\n");
    }
    logPrintf(log, "%s:", label);
    for (int i = 0; i < count; ++i) {
        // Through unsigned char, as a negative char would be widened: byte ff would print as
        // ffffffff.
        logPrintf(log, " %02x", unsigned(static_cast<unsigned char>(bytes[i])));
    }
    logText(log, "\n");
}

void writeOutServiceLog(ServiceLog& log) {
    if (log.stream == nullptr) {
        return;
    }
    size_t whole = endOfWholeLines(log, log.pendingCount.load());
    if (whole > 0) {
        appendFront(log, whole);
    }
}

void writeOutAllOfServiceLog(ServiceLog& log) {
    size_t count = log.pendingCount.load();
    if (log.stream != nullptr && count > 0) {
        appendFront(log, count);
    }
}

void writeOutServiceLogOnSignal(ServiceLog& log) {
    if (log.stream == nullptr) {
        return;
    }
    size_t count = log.pendingCount.load();
    if (count > 0 && endOfWholeLines(log, count) != count) {
        log.pending[count++] = '\r';
        log.pending[count++] = '\n';
    }
    // The count is cleared only once the append has succeeded, so that bytes already in the file
    // are not appended again.
    if (count > 0 && appendToFile(log.stream, log.pending, count)) {
        log.pendingCount.store(0);
    }
}

void closeServiceLog(ServiceLog& log) {
    if (log.stream == nullptr) {
        return;
    }
    writeOutAllOfServiceLog(log);
    std::fclose(log.stream);
    // With the stream null, later log writes do nothing, and neither does a second close.
    log.stream = nullptr;
}

}  // namespace serial_link
