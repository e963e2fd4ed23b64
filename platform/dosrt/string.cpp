// The memory and string functions of the DOS runtime. The copying loops must
// not be turned back into calls of themselves by the optimizer.
#include <cstring>

extern "C" {

// Copies upward from the first byte, an order memmove relies on when the target lies below the
// source.
__attribute__((no_builtin)) void* memcpy(void* to, const void* from, size_t count) {
    char* t = static_cast<char*>(to);
    const char* f = static_cast<const char*>(from);
    while (count-- > 0) {
        *t++ = *f++;
    }
    return to;
}

__attribute__((no_builtin)) void* memmove(void* to, const void* from, size_t count) {
    char* t = static_cast<char*>(to);
    const char* f = static_cast<const char*>(from);
    if (t <= f) {
        return memcpy(to, from, count);
    }
    // The target lies above the source, so the copy runs from the last byte down and reads each
    // byte before overwriting it. Moving "abcd" up one place takes d, c, b, a; upward, the a would
    // fill every place.
    while (count-- > 0) {
        t[count] = f[count];
    }
    return to;
}

__attribute__((no_builtin)) void* memset(void* to, int byte, size_t count) {
    char* t = static_cast<char*>(to);
    while (count-- > 0) {
        *t++ = static_cast<char>(byte);
    }
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    // Compared as unsigned char, so 0x80 ranks above 0x7F even where char is signed.
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

size_t strcspn(const char* text, const char* stops) {
    size_t length = 0;
    while (text[length] != '\0' && strchr(stops, text[length]) == nullptr) {
        ++length;
    }
    return length;
}

size_t strspn(const char* text, const char* takes) {
    size_t length = 0;
    // The NUL test is needed: strchr finds the terminator of takes too, so without it the loop
    // would run past the end of text.
    while (text[length] != '\0' && strchr(takes, text[length]) != nullptr) {
        ++length;
    }
    return length;
}

// The NUL comes on top of count, so the target needs room for its own text, count characters and
// one more.
char* strncat(char* to, const char* from, size_t count) {
    char* end = to + strlen(to);
    size_t i = 0;
    for (; i < count && from[i] != '\0'; ++i) {
        end[i] = from[i];
    }
    end[i] = '\0';
    return to;
}

int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// A shorter text is padded with NULs: "ab" with count 4 gives a, b, NUL, NUL. With count or more
// characters in from, no NUL is stored.
char* strncpy(char* to, const char* from, size_t count) {
    size_t i = 0;
    for (; i < count && from[i] != '\0'; ++i) {
        to[i] = from[i];
    }
    for (; i < count; ++i) {
        to[i] = '\0';
    }
    return to;
}

const char* strchr(const char* text, int c) {
    for (;; ++text) {
        // Tested before the end check, so that a search for NUL gives the terminator, not nullptr.
        if (*text == static_cast<char>(c)) {
            return text;
        }
        if (*text == '\0') {
            return nullptr;
        }
    }
}

}  // extern "C"
