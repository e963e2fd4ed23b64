/*
 * Gathers received bytes into a line and turns each finished line into a Command. The partial line
 * and its marks live in the caller's LineAssembler, so bytes must be fed in the order they arrive,
 * with one assembler per stream. At a line end a Cursor runs over the text once, from left to
 * right, and whatever doesn't fit the form becomes Garbage.
 */
#include "sim/wire_command.h"

namespace sim {

namespace {

constexpr unsigned char carriageReturn = 13;
constexpr unsigned char lineFeed = 10;
constexpr int maxNumberDigits = 9;  // keeps every accepted number inside 32 bits

// The text has no closing NUL; `length` alone bounds it.
struct Cursor {
    const char* text;
    int length;
    int position;
};

bool atEnd(const Cursor& cursor) {
    return cursor.position >= cursor.length;
}
char peek(const Cursor& cursor) {
    // The '\0' is no digit, blank or sign, so loops stop at the end by themselves. A NUL that was
    // received still makes the line garbage, because onlyBlanksLeft asks atEnd.
    return atEnd(cursor) ? '\0' : cursor.text[cursor.position];
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int skipBlanks(Cursor& cursor) {
    int skipped = 0;
    while (peek(cursor) == ' ') {
        ++cursor.position;
        ++skipped;
    }
    return skipped;
}

// Decimal digits, at least one, at most maxNumberDigits significant ones (leading zeros are free).
bool takeUnsigned(Cursor& cursor, int64_t* number) {
    int digits = 0;
    int significant = 0;
    int64_t result = 0;
    while (isDigit(peek(cursor))) {
        int digit = peek(cursor) - '0';
        ++cursor.position;
        ++digits;
        // Leading zeros aren't counted: "000000000012" has 2 significant digits and gives 12. A
        // tenth significant digit is refused.
        if (significant > 0 || digit != 0) {
            ++significant;
        }
        if (significant > maxNumberDigits) {
            return false;
        }
        result = result * 10 + digit;
    }
    *number = result;
    return digits > 0;
}

bool takeSigned(Cursor& cursor, int32_t* value) {
    bool negative = false;
    if (peek(cursor) == '+' || peek(cursor) == '-') {
        negative = peek(cursor) == '-';
        ++cursor.position;
    }
    int64_t magnitude = 0;
    if (!takeUnsigned(cursor, &magnitude)) {
        return false;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

// Blanks may trail a command typed by hand; anything else is garbage.
bool onlyBlanksLeft(Cursor& cursor) {
    skipBlanks(cursor);
    return atEnd(cursor);
}

Command garbage() {
    return Command{CommandKind::Garbage, 0, 0};
}

Command parseRead(Cursor& cursor) {
    skipBlanks(cursor);
    int64_t address = 0;
    if (!takeUnsigned(cursor, &address) || !onlyBlanksLeft(cursor)) {
        return garbage();
    }
    return Command{CommandKind::Read, static_cast<int>(address), 0};
}

Command parseWrite(Cursor& cursor) {
    skipBlanks(cursor);
    int64_t address = 0;
    int32_t value = 0;
    if (!takeUnsigned(cursor, &address)) {
        return garbage();
    }
    // The blank is required: "W5 -12" stores -12 at 5, while "W5-12" is garbage.
    if (skipBlanks(cursor) == 0) {
        return garbage();
    }
    if (!takeSigned(cursor, &value) || !onlyBlanksLeft(cursor)) {
        return garbage();
    }
    return Command{CommandKind::Write, static_cast<int>(address), value};
}

// Parses one line without its terminator; endedByCr tells a lone CR from a lone LF.
Command parseWireCommand(const char* text, int length, bool endedByCr) {
    if (length == 0) {
        return endedByCr ? Command{CommandKind::LoneCr, 0, 0} : garbage();
    }
    Cursor cursor{text, length, 1};
    switch (text[0]) {
    case 'R':
        return parseRead(cursor);
    case 'W':
        return parseWrite(cursor);
    default:
        return garbage();
    }
}

}  // namespace

Command feedCommandByte(LineAssembler& assembler, unsigned char byte) {
    // Read before the next line overwrites it. For "R5" CR LF, the CR gives the Read and the LF
    // gives None; a second LF would then count as an empty line.
    bool afterCr = assembler.lastWasCr;
    assembler.lastWasCr = byte == carriageReturn;
    if (byte == lineFeed && afterCr) {
        return Command{};
    }
    if (byte == carriageReturn || byte == lineFeed) {
        // Overflow is tested first, since the 40 characters kept could pass for a valid command.
        Command command = assembler.overflowed
                              ? garbage()
                              : parseWireCommand(assembler.line, assembler.length, byte == carriageReturn);
        assembler.length = 0;
        assembler.overflowed = false;
        return command;
    }
    // Exactly 40 characters still fit; the 41st marks the line, and the rest is dropped up to its
    // end.
    if (assembler.length >= wireCommandCapacity) {
        assembler.overflowed = true;
        return Command{};
    }
    assembler.line[assembler.length++] = static_cast<char>(byte);
    return Command{};
}

}  // namespace sim
