/*
 * Turns text from parameter files and controller replies into numbers, in a lenient and a strict
 * way. convertLeadingDecimal takes the digits it finds and stops at the first other character,
 * while parseWholeNumber wants the whole text to be one number and also reads hexadecimal. Console
 * replies are checked for form and then go through the first, DOS replies through the second and a
 * range check. The remaining functions judge the characters that follow a value or answer a lone
 * CR.
 */
#include "core/number_text.h"

namespace core {

namespace {

// The six characters isspace accepts in the C locale, tested directly so that neither the locale
// nor a negative char matters.
bool isCWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of `c` as a digit of `base` (10 or 16), or -1.
int digitValue(char c, int base) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Kept in 64 bits so that int32Max + 1, the magnitude of the lowest int32_t, can be formed.
constexpr int64_t int32Max = 2147483647;
constexpr int64_t uint32Max = 4294967295;

}  // namespace

int32_t convertLeadingDecimal(const char* text, size_t length) {
    size_t position = 0;
    while (position < length && isCWhiteSpace(text[position])) {
        ++position;
    }
    bool negative = false;
    if (position < length && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    int64_t magnitude = 0;
    for (; position < length && digitValue(text[position], 10) >= 0; ++position) {
        // Saturate instead of overflowing; five characters never get near.
        if (magnitude <= int32Max) {
            // The magnitude may pass the limit once: 2147483647 followed by a 9 gives 21474836479,
            // which 64 bits hold. Later digits are passed over without being added.
            magnitude = magnitude * 10 + digitValue(text[position], 10);
        }
    }
    if (magnitude > int32Max) {
        // "3000000000" ends as 2147483647 and "-3000000000" as -2147483648.
        magnitude = negative ? int32Max + 1 : int32Max;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Skips no white space, so callers pass it beforehand. The sign stands before the "$": "-$10"
// gives -16, "$-10" is invalid. *value is written only for Valid.
WholeNumber parseWholeNumber(const char* text, size_t length, int64_t* value) {
    size_t position = 0;
    bool negative = false;
    if (position < length && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    int base = 10;
    if (position < length && text[position] == '$') {
        base = 16;
        ++position;
    }
    if (position == length) {
        return WholeNumber::Invalid;  // a sign or "$" with no digits, or nothing at all
    }
    const int64_t limit = base == 16 ? uint32Max : (negative ? int32Max + 1 : int32Max);
    int64_t magnitude = 0;
    for (; position < length; ++position) {
        int digit = digitValue(text[position], base);
        if (digit < 0) {
            return WholeNumber::Invalid;
        }
        // The limit is tested after each digit, so at most 4294967295 enters the next
        // multiplication and 64 bits cannot overflow, however long the text.
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return WholeNumber::Invalid;
        }
    }
    *value = negative ? -magnitude : magnitude;
    return WholeNumber::Valid;
}

bool fitsDosSlot(int64_t number) {
    return number >= 0 && number <= 65535;
}

bool convertConsoleReply(const char* text, size_t length, int32_t* value) {
    size_t position = 0;
    while (position < length && text[position] == ' ') {
        ++position;
    }
    if (position < length && (text[position] == '+' || text[position] == '-')) {
        ++position;
    }
    if (position == length) {
        return false;
    }
    // Once this loop has passed, convertLeadingDecimal is sure to use the text to its end: "  -12"
    // gives -12, while "12 34" fails at the blank.
    for (; position < length; ++position) {
        if (digitValue(text[position], 10) < 0) {
            return false;
        }
    }
    *value = convertLeadingDecimal(text, length);
    return true;
}

namespace {

// Shared by replyEndAccepted and endsWithStepAnswer, so a change here shifts both rules.
bool isValueMark(char c) {
    return digitValue(c, 10) >= 0 || c == '+' || c == '-';
}

}  // namespace

bool replyEndAccepted(const char* ending, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (isValueMark(ending[i])) {
            return false;
        }
    }
    return true;
}

void keepInTail(ReceivedTail& tail, char c) {
    // A full tail drops its oldest character and moves the others down: "3" CR LF followed by ">"
    // becomes CR LF ">".
    if (tail.count == stepAnswerLength) {
        for (size_t i = 1; i < stepAnswerLength; ++i) {
            tail.text[i - 1] = tail.text[i];
        }
        --tail.count;
    }
    tail.text[tail.count++] = c;
}

bool endsWithStepAnswer(const ReceivedTail& tail) {
    // Until three characters have come, text still holds its initial NULs, which must not count as
    // received.
    if (tail.count < stepAnswerLength) {
        return false;
    }
    bool lineEnd = false;
    for (char c : tail.text) {
        if (isValueMark(c)) {
            return false;
        }
        // Without this condition three blanks would pass as an answer.
        lineEnd = lineEnd || c == '\r' || c == '\n';
    }
    return lineEnd;
}

DosReply convertDosReply(const char* text, size_t length) {
    size_t position = 0;
    while (position < length && text[position] == ' ') {
        ++position;
    }
    int64_t number = 0;
    if (parseWholeNumber(text + position, length - position, &number) != WholeNumber::Valid) {
        return DosReply{DosReplyKind::NotANumber, 0};
    }
    // The range is judged on the 64-bit number, before it is cut to 32 bits: -$FFFFFFFE has the
    // low bits of 2 and would otherwise look in range.
    DosReplyKind kind = fitsDosSlot(number) ? DosReplyKind::InRange : DosReplyKind::OutOfRange;
    return DosReply{kind, static_cast<int32_t>(static_cast<uint32_t>(number))};
}

}  // namespace core
