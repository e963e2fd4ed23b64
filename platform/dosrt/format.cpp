/*
 * Formats printf-style text into a caller's buffer, cutting what does not fit but still counting
 * it. formatText() copies plain characters; at each percent sign readSpec() gathers flags, width,
 * precision and size, then convert() fetches the argument and lays it out, mostly through
 * putField(). All output passes through put(), which alone guards the capacity. The argument list
 * is handed on by reference, because each step must continue where the last one stopped.
 */
#include "platform/dosrt/format.h"

#include <cstdint>

namespace {

struct Output {
    char* out;
    size_t capacity;
    size_t length;  // of the whole text, also past the capacity
};

void put(Output& o, char c) {
    // The last byte stays free for the terminator: with capacity 5, "hello!" stores "hell" and
    // counts 6. With capacity 0 nothing is stored.
    if (o.length + 1 < o.capacity) {
        o.out[o.length] = c;
    }
    ++o.length;
}

void putRepeated(Output& o, char c, int count) {
    // A negative count puts nothing, which putField() relies on when the text is wider than its
    // field.
    for (int i = 0; i < count; ++i) {
        put(o, c);
    }
}

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    // -1 means none was given; 0 is a real precision and lets no character of a string through.
    int precision = -1;
    int longs = 0;  // 1 for "l", 2 for "ll"
    bool size = false;
};

// The field of `length` characters from `text`, padded to the width.
void putField(Output& o, const Spec& spec, const char* sign, const char* text, int length) {
    int signLength = sign[0] != '\0' ? 1 : 0;
    int pad = spec.width - length - signLength;
    // Blanks go before the sign, zeros between sign and digits: -42 in width 6 gives "   -42" or
    // "-00042". Left alignment overrides zero padding.
    if (!spec.leftAlign && !spec.zeroPad) {
        putRepeated(o, ' ', pad);
    }
    if (signLength != 0) {
        put(o, sign[0]);
    }
    if (!spec.leftAlign && spec.zeroPad) {
        putRepeated(o, '0', pad);
    }
    for (int i = 0; i < length; ++i) {
        put(o, text[i]);
    }
    if (spec.leftAlign) {
        putRepeated(o, ' ', pad);
    }
}

void putNumber(Output& o, const Spec& spec, uint64_t magnitude, bool negative, unsigned base, bool upper) {
    const char* digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Room enough for the 20 decimal digits of the largest 64-bit value. Digits are filled in from
    // the end, as the lowest comes first, and no terminator is needed.
    char digits[24];
    size_t count = 0;
    // Runs at least once, so that zero prints as "0".
    do {
        digits[sizeof digits - 1 - count++] = digitChars[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    putField(o, spec, negative ? "-" : "", digits + sizeof digits - count, static_cast<int>(count));
}

const char* readSpec(const char* f, Spec& spec, va_list& arguments) {
    for (;; ++f) {
        if (*f == '-') {
            spec.leftAlign = true;
        } else if (*f == '0') {
            spec.zeroPad = true;
        } else {
            break;
        }
    }
    if (*f == '*') {
        spec.width = va_arg(arguments, int);
        // A width of -8 from the arguments means left-aligned in 8.
        if (spec.width < 0) {
            spec.leftAlign = true;
            spec.width = -spec.width;
        }
        ++f;
    }
    for (; *f >= '0' && *f <= '9'; ++f) {
        spec.width = spec.width * 10 + (*f - '0');
    }
    if (*f == '.') {
        spec.precision = 0;
        if (*++f == '*') {
            spec.precision = va_arg(arguments, int);
            ++f;
        }
        for (; *f >= '0' && *f <= '9'; ++f) {
            spec.precision = spec.precision * 10 + (*f - '0');
        }
    }
    for (;; ++f) {
        if (*f == 'l') {
            ++spec.longs;
        } else if (*f == 'z') {
            // An 'h' is merely skipped: a short arrives as an int anyway.
            spec.size = true;
        } else if (*f != 'h') {
            // Points at the conversion character itself, not past it; the loop in formatText()
            // steps over it.
            return f;
        }
    }
}

int64_t signedArgument(const Spec& spec, va_list& arguments) {
    if (spec.longs >= 2) {
        return va_arg(arguments, long long);
    }
    if (spec.longs == 1) {
        return va_arg(arguments, long);
    }
    return va_arg(arguments, int);
}

uint64_t unsignedArgument(const Spec& spec, va_list& arguments) {
    if (spec.longs >= 2) {
        return va_arg(arguments, unsigned long long);
    }
    if (spec.longs == 1) {
        return va_arg(arguments, unsigned long);
    }
    if (spec.size) {
        return va_arg(arguments, size_t);
    }
    return va_arg(arguments, unsigned);
}

void putString(Output& o, const Spec& spec, const char* text) {
    if (text == nullptr) {
        text = "(null)";
    }
    int length = 0;
    while (text[length] != '\0' && (spec.precision < 0 || length < spec.precision)) {
        ++length;
    }
    Spec blankPadded = spec;
    // Text is padded with blanks even when the format has a 0 flag.
    blankPadded.zeroPad = false;
    putField(o, blankPadded, "", text, length);
}

// One conversion; false for one that is not known.
bool convert(Output& o, char conversion, const Spec& spec, va_list& arguments) {
    switch (conversion) {
    case 'd':
    case 'i': {
        int64_t n = signedArgument(spec, arguments);
        // Negated as unsigned, because the most negative 64-bit value has no positive signed
        // counterpart.
        uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
        putNumber(o, spec, magnitude, n < 0, 10, false);
        return true;
    }
    case 'u':
    case 'x':
    case 'X':
        putNumber(o, spec, unsignedArgument(spec, arguments), false, conversion == 'u' ? 10 : 16, conversion == 'X');
        return true;
    case 'c': {
        char c = static_cast<char>(va_arg(arguments, int));
        putField(o, spec, "", &c, 1);
        return true;
    }
    case 's':
        putString(o, spec, va_arg(arguments, const char*));
        return true;
    case '%':
        put(o, '%');
        return true;
    default:
        return false;
    }
}

}  // namespace

int formatText(char* out, size_t capacity, const char* format, va_list arguments) {
    Output o = {out, capacity, 0};
    va_list rest;
    // Works on a copy, which leaves the caller's list alone and can be passed by reference even
    // where va_list is an array type.
    va_copy(rest, arguments);
    bool known = true;
    // Tests `known` before reading *f: after a lone percent sign at the end, f has already moved
    // past the terminator.
    for (const char* f = format; known && *f != '\0'; ++f) {
        if (*f != '%') {
            put(o, *f);
            continue;
        }
        Spec spec;
        f = readSpec(f + 1, spec, rest);
        known = convert(o, *f, spec, rest);
    }
    va_end(rest);
    if (capacity > 0) {
        // Capacity 5 with length 3 ends the text at index 3; with length 6, at index 4.
        out[o.length < capacity ? o.length : capacity - 1] = '\0';
    }
    // The length is that of the uncut text, so a result of capacity or more tells the caller that
    // it was cut.
    return known ? static_cast<int>(o.length) : -1;
}
