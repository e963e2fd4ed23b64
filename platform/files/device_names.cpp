#include "platform/files/device_names.h"

#include <cstring>

namespace platform {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The last part of a path, after any folder or drive.
const char* lastPart(const char* path) {
    const char* part = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':') {
            part = c + 1;
        }
    }
    return part;
}

bool stemIs(const char* stem, size_t length, const char* name) {
    if (std::strlen(name) != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (lower(stem[i]) != name[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isWindowsDeviceName(const char* path) {
    static const char* const plainNames[] = {"con", "prn", "aux", "nul"};
    const char* stem = lastPart(path);
    size_t length = std::strcspn(stem, ".");
    // Windows drops trailing blanks before it compares: "nul .txt" is NUL.
    while (length > 0 && stem[length - 1] == ' ') {
        --length;
    }
    for (const char* name : plainNames) {
        if (stemIs(stem, length, name)) {
            return true;
        }
    }
    bool numbered = length == 4 && stem[3] >= '1' && stem[3] <= '9';
    return numbered && (stemIs(stem, 3, "com") || stemIs(stem, 3, "lpt"));
}

}  // namespace platform
