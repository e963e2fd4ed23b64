#pragma once
// The printf formatter of the DOS runtime, apart from DOS so that the host's
// tests can hold it against the host's printf. It knows what the programs
// use: flags "-" and "0", a width (digits or "*"), a precision for strings (digits or "*"),
// the sizes "h", "l", "ll" and "z", and the conversions d i u x X c s %.
#include <cstdarg>
#include <cstddef>

// As vsnprintf: writes at most `capacity` - 1 characters and a NUL, gives
// the length the whole text would have; -1 for a conversion it does not know.
int formatText(char* out, size_t capacity, const char* format, va_list arguments);
