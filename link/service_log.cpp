#include "link/service_log.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "link/console_out.h"

bool openServiceLog(ServiceLog& log, const char* path) {
    log.stream = std::fopen(path, "ab");
    return log.stream != nullptr;
}

bool isLogOpen(const ServiceLog& log) {
    return log.stream != nullptr;
}

namespace {

// "2026-12-22 15:07:03.125 ", local time to the millisecond.
void writeTimeStamp(FILE* stream) {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stream, "%s.%03d ", stamp, int(millis));
}

}  // namespace

void logText(ServiceLog& log, const char* text) {
    if (log.stream == nullptr) {
        return;
    }
    while (*text != '\0') {
        if (log.wireDetail && log.atLineStart) {
            writeTimeStamp(log.stream);
        }
        const char* lineFeed = std::strchr(text, '\n');
        size_t length = lineFeed != nullptr ? size_t(lineFeed - text) : std::strlen(text);
        std::fwrite(text, 1, length, log.stream);
        if (lineFeed == nullptr) {
            log.atLineStart = false;
            return;
        }
        std::fwrite("\r\n", 1, 2, log.stream);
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
    if (!log.atLineStart) {
        logText(log, "\n");
    }
    logPrintf(log, "%s:", label);
    for (int i = 0; i < count; ++i) {
        logPrintf(log, " %02x", unsigned(static_cast<unsigned char>(bytes[i])));
    }
    logText(log, "\n");
}

void closeServiceLog(ServiceLog& log) {
    if (log.stream != nullptr) {
        std::fclose(log.stream);
        log.stream = nullptr;
    }
}
