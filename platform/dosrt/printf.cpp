// The C library's formatting entries of the DOS runtime, on its formatter.
#include <cstdio>
#include "platform/dosrt/dos_calls.h"
#include "platform/dosrt/format.h"

namespace {

// The handle number DOS gives every program for its standard output.
constexpr uint16_t standardOutput = 1;

// Text mode: each line feed goes out as CR LF.
void writeText(const char* text, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            // The run before the line feed goes out without it, so "a\nb" is written as "a", CR
            // LF, "b".
            dosWrite(standardOutput, text + start, static_cast<uint16_t>(i - start));
            dosWrite(standardOutput, "\r\n", 2);
            start = i + 1;
        }
    }
    // Writes what follows the last line feed; a text that does not end in one would otherwise lose
    // its tail.
    dosWrite(standardOutput, text + start, static_cast<uint16_t>(length - start));
}

}  // namespace

extern "C" {

int vsnprintf(char* out, size_t capacity, const char* format, va_list arguments) {
    return formatText(out, capacity, format, arguments);
}

int snprintf(char* out, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = formatText(out, capacity, format, arguments);
    va_end(arguments);
    return length;
}

// At most 511 characters reach the output, but the result is the full length: a text of 600 prints
// 511 and returns 600. An unknown conversion gives -1 and prints nothing.
int printf(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    int length = formatText(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0) {
        writeText(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1);
    }
    return length;
}

}  // extern "C"
