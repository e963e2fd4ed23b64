#pragma once
// Marks a function whose arguments follow a printf format, so that GCC and
// Clang check every call against it; other compilers check nothing.
#if defined(__GNUC__)
#define KT7_PRINTF_LIKE(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define KT7_PRINTF_LIKE(formatIndex, firstArgument)
#endif
