#pragma once
// The number conversions shared by the file readers and the slot replies.
#include <cstddef>
#include <cstdint>

// atoi over exactly `length` characters (the console reader's first five
// characters, nvservice's five reply characters): leading white space, one
// optional sign, decimal digits; no digit gives 0.
int32_t convertLeadingDecimal(const char* text, size_t length);

// One whole number filling `length` characters: optional sign, then decimal
// digits or "$" and hexadecimal digits. A decimal above 2147483647 or a hex
// number above $FFFFFFFF is invalid; hex is taken as 32 bits, two's complement.
enum class WholeNumber { Valid, Invalid };
WholeNumber parseWholeNumber(const char* text, size_t length, int32_t* value);

// nvservice-dos reply rule: leading spaces, then parseWholeNumber of the rest.
enum class DosReplyKind { InRange, OutOfRange, NotANumber };
struct DosReply {
    DosReplyKind kind;
    int32_t value;   // the number (InRange, OutOfRange); 0 for NotANumber
};
DosReply convertDosReply(const char* text, size_t length);
