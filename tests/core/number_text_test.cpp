/*
 * Pins how reply and number texts become values, with one table of cases per conversion. The
 * console side has a lenient reading that takes leading digits and a strict one that refuses
 * everything but blanks, sign and digits; the DOS side sorts a reply into in range, out of range
 * or not a number. parseWholeNumber is tested at its 32-bit limits. Texts are passed with a
 * length, so cases can hold NULs and show that nothing behind the length is read.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/number_text.h"

using namespace core;

namespace {

struct ConsoleReplyCase {
    std::string text;  // exactly the characters handed over; may hold NULs
    int32_t value;
};

TEST(ConsoleReplyConversion, TakesLeadingDigitsOfExactlyTheFiveCharacters) {
    // Leading white space and one sign are skipped, then digits count up to the first other
    // character: "12a45" gives 12, and "+-123" gives 0 because of the second sign. Texts with a
    // NUL need an explicit length, as the string would otherwise end there. The literal is split
    // after \0 because "\045" would be read as one octal escape.
    const ConsoleReplyCase cases[] = {
        {"00345", 345},
        {"  345", 345},
        {"345  ", 345},
        {"12a45", 12},
        {"     ", 0},
        {"-0001", -1},
        {"+0042", 42},
        {"\t\n\v\f7", 7},
        {"\r  -3", -3},
        {"+-123", 0},
        {"$00FF", 0},
        {std::string("12\0"
                     "45",
                     5),
         12},
        {std::string(5, '\0'), 0},
        {"99999", 99999},
        {"    -", 0},
    };
    for (const ConsoleReplyCase& c : cases) {
        EXPECT_EQ(c.value, convertLeadingDecimal(c.text.data(), c.text.size())) << "reply '" << c.text << "'";
    }
}

// The same digit counts or not depending on its place: the 1 is the fifth character in the second
// case and the sixth in the third. Length 0 gives 0 even though a digit stands there.
TEST(ConsoleReplyConversion, NothingAfterTheLengthCounts) {
    EXPECT_EQ(12345, convertLeadingDecimal("123456", 5));
    EXPECT_EQ(1, convertLeadingDecimal("    1", 5));
    EXPECT_EQ(0, convertLeadingDecimal("     1", 5));
    EXPECT_EQ(0, convertLeadingDecimal("7", 0));
}

TEST(ConsoleReplyConversion, LongDigitRunsSaturateInsteadOfWrapping) {
    EXPECT_EQ(2147483647, convertLeadingDecimal("99999999999", 11));
    // Written as a subtraction because 2147483648 doesn't fit an int, so its negation wouldn't be
    // an int constant.
    EXPECT_EQ(-2147483647 - 1, convertLeadingDecimal("-99999999999", 12));
}

// What nvservice takes as a value: blanks, a sign, digits to the end. The
// malformed ones include the late tails of an earlier reply ("280" CR LF).
TEST(ConsoleReplyForm, OnlyBlanksSignAndDigitsToTheEndAreAValue) {
    // Several refused texts, such as "12a45", "345  " and the one with a leading tab, do give a
    // number in the lenient conversion; here the whole text must fit the form.
    const struct {
        std::string text;
        bool isValue;
        int32_t value;
    } cases[] = {
        {"00345", true, 345},
        {"  345", true, 345},
        {"   -1", true, -1},
        {"  +12", true, 12},
        {"-0001", true, -1},
        {"99999", true, 99999},
        {"    0", true, 0},
        {"12a45", false, 0},
        {"x  12", false, 0},
        {"345  ", false, 0},
        {"280\r\n", false, 0},
        {"0\r\n 1", false, 0},
        {"\n 128", false, 0},
        {"\t1234", false, 0},
        {"     ", false, 0},
        {"    -", false, 0},
        {"+-123", false, 0},
        {"- 123", false, 0},
        {"$00FF", false, 0},
        {std::string("12\0"
                     "45",
                     5),
         false, 0},
        {std::string(5, '\0'), false, 0},
    };
    for (const auto& c : cases) {
        // A mark that no case yields: it must still be there after a refusal, which shows that the
        // output is written only for a value.
        int32_t value = 7777;
        EXPECT_EQ(c.isValue, convertConsoleReply(c.text.data(), c.text.size(), &value)) << "reply '" << c.text << "'";
        EXPECT_EQ(c.isValue ? c.value : 7777, value) << "reply '" << c.text << "'";
    }
}

// For OutOfRange `value` is still the number that was read; for NotANumber it is 0.
struct DosReplyCase {
    std::string text;
    DosReplyKind kind;
    int32_t value;
};

// The range is 0 to 65535, so 65535 passes and 65536 doesn't. A $ starts hex digits in either case
// (" $fff" is 4095), and a sign may stand before it: " -$10" is -16 and out of range. Blanks may
// lead but not trail.
TEST(DosReplyConversion, WholeRestMustBeOneNumberInSlotRange) {
    const DosReplyCase cases[] = {
        {"00123", DosReplyKind::InRange, 123},
        {"  123", DosReplyKind::InRange, 123},
        {"00345", DosReplyKind::InRange, 345},
        {"  345", DosReplyKind::InRange, 345},
        {"$00FF", DosReplyKind::InRange, 255},
        {" $fff", DosReplyKind::InRange, 4095},
        {"  +12", DosReplyKind::InRange, 12},
        {"   -0", DosReplyKind::InRange, 0},
        {"65535", DosReplyKind::InRange, 65535},
        {"00000", DosReplyKind::InRange, 0},
        {"123  ", DosReplyKind::NotANumber, 0},
        {"345  ", DosReplyKind::NotANumber, 0},
        {"12a45", DosReplyKind::NotANumber, 0},
        {"abcde", DosReplyKind::NotANumber, 0},
        {"     ", DosReplyKind::NotANumber, 0},
        {"    -", DosReplyKind::NotANumber, 0},
        {"    $", DosReplyKind::NotANumber, 0},
        {"\t1234", DosReplyKind::NotANumber, 0},
        {"1234\r", DosReplyKind::NotANumber, 0},
        {std::string(5, '\0'), DosReplyKind::NotANumber, 0},
        {std::string("123\0\0", 5), DosReplyKind::NotANumber, 0},
        {"65536", DosReplyKind::OutOfRange, 65536},
        {"99999", DosReplyKind::OutOfRange, 99999},
        {"-0001", DosReplyKind::OutOfRange, -1},
        {" -$10", DosReplyKind::OutOfRange, -16},
    };
    for (const DosReplyCase& c : cases) {
        DosReply reply = convertDosReply(c.text.data(), c.text.size());
        EXPECT_EQ(c.kind, reply.kind) << "reply '" << c.text << "'";
        EXPECT_EQ(c.value, reply.value) << "reply '" << c.text << "'";
    }
}

struct WholeNumberCase {
    const char* text;
    WholeNumber result;
    // 64 bits wide, because $FFFFFFFF is valid and gives 4294967295, which an int32_t can't hold.
    int64_t value;
};

// Decimal numbers have to fit a signed 32-bit integer, while hex ones may use all 32 bits and take
// a sign as well, so -$FFFFFFFE is valid but -2147483649 isn't. Leading zeros don't count against
// the width: "$0000000000FF" is 255. The sign goes before the $, not after it.
TEST(WholeNumber, DecimalAndHexLimitsOf32Bits) {
    const WholeNumberCase cases[] = {
        {"2147483647", WholeNumber::Valid, 2147483647},
        {"2147483648", WholeNumber::Invalid, 0},
        {"-2147483647", WholeNumber::Valid, -2147483647},
        {"-2147483648", WholeNumber::Valid, -2147483648LL},
        {"-2147483649", WholeNumber::Invalid, 0},
        {"99999999999999999999", WholeNumber::Invalid, 0},
        {"$7FFFFFFF", WholeNumber::Valid, 2147483647},
        {"$FFFFFFFF", WholeNumber::Valid, 4294967295LL},
        {"-$FFFFFFFE", WholeNumber::Valid, -4294967294LL},
        {"$80000000", WholeNumber::Valid, 2147483648LL},
        {"$100000000", WholeNumber::Invalid, 0},
        {"$0000000000FF", WholeNumber::Valid, 255},
        {"-$1", WholeNumber::Valid, -1},
        {"$aBc", WholeNumber::Valid, 0xABC},
        {"$g", WholeNumber::Invalid, 0},
        {"12ab", WholeNumber::Invalid, 0},
        {"1$2", WholeNumber::Invalid, 0},
        {"$-1", WholeNumber::Invalid, 0},
        {"++1", WholeNumber::Invalid, 0},
        {"+", WholeNumber::Invalid, 0},
        {"", WholeNumber::Invalid, 0},
    };
    for (const WholeNumberCase& c : cases) {
        int64_t value = 0;
        std::string text = c.text;
        EXPECT_EQ(c.result, parseWholeNumber(text.data(), text.size(), &value)) << "text '" << text << "'";
        // For an invalid text only the result is checked; what `value` holds then is left open.
        if (c.result == WholeNumber::Valid) {
            EXPECT_EQ(c.value, value) << "text '" << text << "'";
        }
    }
}

}  // namespace
