#include "dos/screen_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace platform;
using namespace core;

namespace dos {

ScreenDevice screen;

namespace {

constexpr const char* lineEnd = "\r\n";

bool writeToScreen(void*, const char* bytes, size_t count) {
    screen.write(bytes, count);
    return true;
}

}  // namespace

void showText(const char* text) {
    screen.write(text, std::strlen(text));
}

void showLine(const char* text) {
    showText(text);
    showText(lineEnd);
}

void showLineFormat(const char* format, ...) {
    // A message line holds at most a 79-character file name and a few words.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    showLine(line);
}

TextSink screenSink() {
    TextSink sink;
    sink.write = writeToScreen;
    return sink;
}

}  // namespace dos
