#pragma once
// Second, independent statements of the reading rules, built on the C
// library's own atoi and strtoull, against which the fuzz targets compare the
// core's readers and conversions. Plain and slow on purpose.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/parameter_buffer.h"

namespace reference {

constexpr int ctrlZ = 26;

// atoi of the first `length` characters, as nvservice converts a reply and the
// first five characters of a record. Wider numbers saturate at 32 bits.
inline int32_t leadingDecimal(const char* text, size_t length) {
    std::string copy(text, length);
    errno = 0;
    long long number = std::strtoll(copy.c_str(), nullptr, 10);
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

enum class Whole { Valid, Invalid };

// One whole number: optional sign, decimal digits (2147483647 at most, or
// 2147483648 after a minus sign) or "$" and hexadecimal digits (at most
// $FFFFFFFF); the value is the number with its sign.
inline Whole wholeNumber(const std::string& text, int64_t* value) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    bool hex = at < text.size() && text[at] == '$';
    if (hex)
        ++at;
    std::string digits = text.substr(at);
    if (digits.empty())
        return Whole::Invalid;
    for (char c : digits) {
        bool ok = hex ? std::strchr("0123456789abcdefABCDEF", c) != nullptr && c != '\0' : c >= '0' && c <= '9';
        if (!ok)
            return Whole::Invalid;
    }
    errno = 0;
    unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    unsigned long long limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    if (errno == ERANGE || magnitude > limit)
        return Whole::Invalid;
    *value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return Whole::Valid;
}

struct DosReplyValue {
    bool isNumber;
    int64_t number;  // 0 when it is no number
};

// nvservice-dos: leading spaces, then one whole number filling the rest.
inline DosReplyValue dosReply(const char* text, size_t length) {
    size_t at = 0;
    while (at < length && text[at] == ' ')
        ++at;
    int64_t number = 0;
    if (wholeNumber(std::string(text + at, length - at), &number) != Whole::Valid)
        return {false, 0};
    return {true, number};
}

// nvservice's reply rule: leading spaces, then a whole decimal number (no "$"
// form) filling the rest.
inline DosReplyValue consoleReply(const char* text, size_t length) {
    if (std::memchr(text, '$', length) != nullptr)
        return {false, 0};
    return dosReply(text, length);
}

// nvservice's reader: text mode (CR LF gives LF, Ctrl-Z ends the file), records
// as fgets with 128 bytes reads them, atoi of the first five characters.
struct ConsoleFile {
    int records = 0;
    core::ConsoleBuffer values;
};

inline ConsoleFile consoleFile(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && data[i] != ctrlZ; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
            text += '\n';
            ++i;
        } else {
            text += char(data[i]);
        }
    }
    ConsoleFile file;
    size_t at = 0;
    while (file.records < core::slotCount && at < text.size()) {
        size_t end = text.find('\n', at);
        size_t length = end == std::string::npos ? text.size() - at : end - at + 1;
        if (length > 127)
            length = 127;
        file.values.setValue(file.records, leadingDecimal(text.data() + at, length < 5 ? length : 5));
        ++file.records;
        at += length;
    }
    return file;
}

// nvservice-dos's reader: one field per line, as the DOS tool reads it.
enum class DosOutcome { Ok, InvalidNumericFormat, ValueOutOfRange };
struct DosFile {
    DosOutcome outcome = DosOutcome::Ok;
    int address = 0;  // where the first problem stands
    core::DosBuffer values;
    int valuesRead = 0;  // Ok: the fields that gave a value
};

inline DosFile dosFile(const uint8_t* data, size_t size) {
    // Ctrl-Z ends the file for every step: nothing after it is ever seen.
    size_t end = 0;
    while (end < size && data[end] != ctrlZ)
        ++end;
    DosFile file;
    size_t at = 0;
    for (int address = 0; address < core::slotCount; ++address) {
        while (at < end && data[at] <= ' ')
            ++at;
        std::string field;
        while (at < end && data[at] > ' ') {
            if (field.size() < 32)
                field += char(data[at]);
            ++at;
        }
        if (field.empty())
            continue;
        int64_t number = 0;
        if (wholeNumber(field, &number) != Whole::Valid) {
            file.outcome = DosOutcome::InvalidNumericFormat;
            file.address = address;
            return file;
        }
        if (number < 0 || number > 65535) {
            file.outcome = DosOutcome::ValueOutOfRange;
            file.address = address;
            return file;
        }
        file.values.setValue(address, uint16_t(number));
        ++file.valuesRead;
        // The rest of the line: up to CR LF, a lone CR or a lone LF.
        while (at < end && data[at] != '\r' && data[at] != '\n')
            ++at;
        if (at < end && data[at++] == '\r' && at < end && data[at] == '\n')
            ++at;
    }
    return file;
}

}  // namespace reference
