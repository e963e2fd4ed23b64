#pragma once
// The number conversions shared by the file readers and the slot replies.
#include <cstddef>
#include <cstdint>

namespace core {

// atoi over exactly `length` characters (the console reader's first five
// characters, nvservice's five reply characters): leading white space, one
// optional sign, decimal digits; no digit gives 0.
int32_t convertLeadingDecimal(const char* text, size_t length);

// One whole number filling `length` characters: optional sign, then decimal
// digits or "$" and hexadecimal digits. What does not fit 32 bits is invalid:
// a decimal above 2147483647 (below -2147483648), hex digits above $FFFFFFFF.
// The value is the number itself, sign applied, so that a range check sees
// -$FFFFFFFE as the large negative number it is.
enum class WholeNumber { Valid, Invalid };
WholeNumber parseWholeNumber(const char* text, size_t length, int64_t* value);

// The values an nvservice-dos slot holds: 0 to 65535.
bool fitsDosSlot(int64_t number);

// nvservice reply rule: the five characters are a value only when they are
// leading spaces, an optional sign and decimal digits running to the end; any
// other character (the CR or LF of a late reply tail, a letter, a tab) or no
// digit at all makes the reply malformed. false then, and *value is untouched.
bool convertConsoleReply(const char* text, size_t length, int32_t* value);

// The two characters that close a reply (CR LF on most controllers, LF CR or
// CR ">" on others) carry no value, so their values are free, with one
// exception: a digit or a sign there means the five characters before them
// were not the whole value (a sixth digit, a character doubled on the line, a
// reply out of step), and the reply must not be taken. A blank, a control
// character or an ending that never came is no such mark. Both programs use
// this rule.
constexpr size_t replyEndLength = 2;
bool replyEndAccepted(const char* ending, size_t length);

// The controller answers a lone CR with a short line that holds no value
// (CR LF ">"), and only after every reply it still owes. Such an answer is
// told from the end of a value reply ("3" CR LF) by its last characters: a
// line end among them and no digit or sign.
constexpr size_t stepAnswerLength = 3;
constexpr char stepProbe[] = "\r";
// The last characters received, oldest first.
struct ReceivedTail {
    char text[stepAnswerLength] = {};
    size_t count = 0;
};
void keepInTail(ReceivedTail& tail, char c);
bool endsWithStepAnswer(const ReceivedTail& tail);
// How a lone CR's check went. OutOfStep: characters came but not the answer,
// so replies may still be owed. NoAnswer: nothing at all came, so nothing
// owed is on its way (the controller leaves a lone CR unanswered, or none is
// there).
enum class StepCheck { InStep, NoAnswer, OutOfStep };

// nvservice-dos reply rule: leading spaces, then parseWholeNumber of the rest.
enum class DosReplyKind { InRange, OutOfRange, NotANumber };
struct DosReply {
    DosReplyKind kind;
    int32_t value;  // the number's low 32 bits (InRange, OutOfRange); 0 for NotANumber
};
DosReply convertDosReply(const char* text, size_t length);

}  // namespace core
