/*
 * Formats and prints console lines, flushing the stream after each one. Lines meant for the log as
 * well go through one helper, which is told which of the two comes first.
 */
#include "link/console_out.h"

#include <cstdarg>
#include <cstdio>

namespace serial_link {

namespace {

enum class Order { ConsoleFirst, LogFirst };

void tellInOrder(ServiceLog& log, Order order, const char* format, va_list arguments) {
    char text[messageSize];
    // Formatted once for both outputs, as a va_list cannot be walked a second time without a copy.
    // Text beyond 1023 characters is cut.
    std::vsnprintf(text, sizeof text, format, arguments);
    if (order == Order::LogFirst) {
        logText(log, text);
    }
    // Not printf: a percent sign in the finished text would be taken as a format.
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (order == Order::ConsoleFirst) {
        logText(log, text);
    }
}

}  // namespace

void consolePrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

void reasonPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

void tellBoth(ServiceLog& log, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    tellInOrder(log, Order::ConsoleFirst, format, arguments);
    va_end(arguments);
}

void tellLogFirst(ServiceLog& log, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    tellInOrder(log, Order::LogFirst, format, arguments);
    va_end(arguments);
}

}  // namespace serial_link
