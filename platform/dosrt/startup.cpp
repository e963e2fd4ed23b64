// The C++ side of the start-up: the command line, which DOS keeps as one tail
// in the PSP, split at blanks into the arguments that start.S hands to main;
// time() on the DOS clock.
#include <cstdint>
#include <ctime>
#include "platform/dosrt/dos_calls.h"

constexpr int argumentLimit = 16;
extern "C" char* dosArguments[argumentLimit + 1];
char* dosArguments[argumentLimit + 1];

namespace {

constexpr uintptr_t pspTail = 0x80;  // its length, then up to 127 characters
char commandLine[128];
char programName[] = "";

}  // namespace

// Gives argc; dosArguments is argv.
extern "C" int dosSplitCommandLine() {
    const char* tail = reinterpret_cast<const char*>(pspTail);
    int length = static_cast<uint8_t>(tail[0]);
    int argc = 0;
    dosArguments[argc++] = programName;
    bool inWord = false;
    for (int i = 0; i < length && i < 127; ++i) {
        char c = tail[1 + i];
        bool blank = c == ' ' || c == '\t' || c == '\r';
        commandLine[i] = blank ? '\0' : c;
        if (!blank && !inWord && argc < argumentLimit) {
            dosArguments[argc++] = &commandLine[i];
        }
        inWord = !blank;
    }
    commandLine[length < 127 ? length : 127] = '\0';
    dosArguments[argc] = nullptr;
    return argc;
}

namespace {

// Days from 1970-01-01 to the given date of the Gregorian calendar.
int32_t daysSince1970(int32_t year, int32_t month, int32_t day) {
    year -= month <= 2 ? 1 : 0;
    int32_t era = year / 400;
    int32_t yearOfEra = year - era * 400;
    int32_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

extern "C" time_t time(time_t* now) {
    DosClock c = dosClock();
    time_t seconds = daysSince1970(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    if (now != nullptr) {
        *now = seconds;
    }
    return seconds;
}
