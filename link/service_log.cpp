#include "link/service_log.h"

#include <cstdarg>
#include <cstring>

#include "link/console_out.h"

bool openServiceLog(ServiceLog& log, const char* path) {
    log.stream = std::fopen(path, "ab");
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
        const char* lineFeed = std::strchr(text, '\n');
        size_t length = lineFeed != nullptr ? size_t(lineFeed - text) : std::strlen(text);
        std::fwrite(text, 1, length, log.stream);
        if (lineFeed == nullptr) {
            return;
        }
        std::fwrite("\r\n", 1, 2, log.stream);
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

void closeServiceLog(ServiceLog& log) {
    if (log.stream != nullptr) {
        std::fclose(log.stream);
        log.stream = nullptr;
    }
}
