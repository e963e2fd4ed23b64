/*
 * Sends messages to `err` and results to `out`, flushing after each call so that both appear in
 * call order on a shared terminal.
 */
#include "kt7/io.h"

#include <cstdarg>

namespace kt7 {

void say(const Io& io, const char* format, ...) {
    std::fputs("kt7: ", io.err);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(io.err, format, arguments);
    va_end(arguments);
    std::fputc('\n', io.err);
    std::fflush(io.err);
}

void print(const Io& io, const std::string& text) {
    std::fputs(text.c_str(), io.out);
    std::fflush(io.out);
}

}  // namespace kt7
