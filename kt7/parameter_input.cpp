#include "kt7/parameter_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/number_text.h"
#include "core/slot_catalogue.h"
#include "kt7/slot_names.h"

using namespace core;

namespace kt7 {

namespace {

// A parameter file is about 3 KB; anything much larger is something else.
constexpr size_t fileByteLimit = 1u << 20;
constexpr char ctrlZ = 26;

FileRead refused(int line, const std::string& problem) {
    FileRead file;
    file.line = line;
    file.problem = line > 0 ? "line " + std::to_string(line) + problem : problem;
    return file;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isBlankLine(const std::string& line) {
    for (char c : line) {
        if (!isBlank(c)) {
            return false;
        }
    }
    return true;
}

// The lines up to a Ctrl-Z (both menu tools end a file there), without their
// line ends; empty lines at the end dropped, and with DOS rules every empty
// line. Each keeps its number in the file.
struct NumberedLine {
    int number;
    std::string text;
};
std::vector<NumberedLine> linesOf(const std::string& bytes, FileRules rules) {
    std::string text = bytes.substr(0, bytes.find(ctrlZ));
    std::vector<NumberedLine> lines;
    size_t start = 0;
    int number = 1;
    while (start < text.size()) {
        size_t end = text.find_first_of(rules == FileRules::Dos ? "\r\n" : "\n", start);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end != std::string::npos && text[end] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        std::string line = text.substr(start, (end == std::string::npos ? text.size() : end) - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back({number++, line});
        start = next;
    }
    auto kept = [rules](const NumberedLine& line) { return rules == FileRules::Console || !isBlankLine(line.text); };
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const NumberedLine& line) { return !kept(line); }),
                lines.end());
    while (!lines.empty() && isBlankLine(lines.back().text)) {
        lines.pop_back();
    }
    return lines;
}

// Cuts the next word of blanks-separated text from `position` on.
std::string nextWord(const std::string& text, size_t& position) {
    while (position < text.size() && isBlank(text[position])) {
        ++position;
    }
    size_t start = position;
    while (position < text.size() && !isBlank(text[position])) {
        ++position;
    }
    return text.substr(start, position - start);
}

bool startsLikeANumber(const std::string& word) {
    size_t first = word[0] == '+' || word[0] == '-' ? 1 : 0;
    return first < word.size() && ((word[first] >= '0' && word[first] <= '9') || word[first] == '$');
}

bool allDecimalDigits(const std::string& word, size_t first) {
    return first < word.size() && word.find_first_not_of("0123456789", first) == std::string::npos;
}

// A word of the file as a message shows it: a control byte as \xNN, so that
// a NUL does not end the message and no byte moves the terminal.
std::string shown(const std::string& word) {
    std::string text;
    for (char each : word) {
        unsigned char c = static_cast<unsigned char>(each);
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(c));
        text += c < 0x20 || c == 0x7f ? std::string(escape) : std::string(1, each);
    }
    return text;
}

// The value word, read whole: "" when it is one, else why not.
std::string valueProblem(const std::string& word, FileRules rules, int64_t& value) {
    if (word.empty() || !startsLikeANumber(word)) {
        return ": no value";
    }
    size_t first = word[0] == '+' || word[0] == '-' ? 1 : 0;
    bool hex = word[first] == '$';
    if ((hex && rules == FileRules::Console) ||
        parseWholeNumber(word.data(), word.size(), &value) != WholeNumber::Valid) {
        bool decimal = allDecimalDigits(word, first);
        return ": " + shown(word) + (decimal ? " is too large for a slot" : " is no whole number");
    }
    if (rules == FileRules::Dos && !fitsDosSlot(value)) {
        return ": " + shown(word) + " is outside 0 to 65535 (DOS rules)";
    }
    return "";
}

std::string withoutOuterBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Blanks around the name do not count: an editor that drops trailing blanks
// changes no setting.
bool isNameOf(const std::string& rest, int address) {
    std::string name = withoutOuterBlanks(rest);
    for (CatalogueEdition edition : {CatalogueEdition::Console, CatalogueEdition::Dos}) {
        if (name == withoutOuterBlanks(catalogueOf(edition).getName(address))) {
            return true;
        }
    }
    return false;
}

// One line "value address name" for `address`: "" when it is one, else why not.
std::string lineProblem(const std::string& text, int address, FileRules rules, int32_t& value) {
    size_t position = 0;
    int64_t number = 0;
    std::string problem = valueProblem(nextWord(text, position), rules, number);
    if (!problem.empty()) {
        return problem;
    }
    size_t afterValue = position;
    std::string addressWord = nextWord(text, position);
    if (!allDecimalDigits(addressWord, 0) || addressWord.size() > 3) {
        // "    2  Motor1: ..." is the address and the name with the value gone.
        bool valueGone = number == address && isNameOf(text.substr(afterValue), address);
        return valueGone ? ": no value" : ": no address";
    }
    if (std::stoi(addressWord) != address) {
        return " holds address " + addressWord;
    }
    if (!isNameOf(text.substr(position), address)) {
        return ": the name is not the one of slot " + addressWord;
    }
    value = int32_t(number);
    return "";
}

std::string lineCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines");
}

FileRead readStrictly(const std::string& bytes, FileRules rules) {
    if (bytes.size() > fileByteLimit) {
        return refused(0, "not a parameter file: larger than 1 MiB");
    }
    std::vector<NumberedLine> lines = linesOf(bytes, rules);
    if (lines.size() != size_t(slotCount)) {
        return refused(0, "not a parameter file: " + lineCount(lines.size()));
    }
    FileRead file;
    for (int address = 0; address < slotCount; ++address) {
        int32_t value = 0;
        std::string problem = lineProblem(lines[size_t(address)].text, address, rules, value);
        if (!problem.empty()) {
            return refused(lines[size_t(address)].number, problem);
        }
        file.values.setValue(address, value);
    }
    file.ok = true;
    return file;
}

// The whole file, refused before it is opened when it is no regular file.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& problem) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        problem = "is no regular file";
        return false;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    std::vector<char> chunk(fileByteLimit + 1);
    stream.read(chunk.data(), std::streamsize(chunk.size()));
    if (stream.bad()) {
        problem = "cannot be read";
        return false;
    }
    bytes.assign(chunk.data(), size_t(stream.gcount()));
    return true;
}

}  // namespace

FileRead readParameters(const std::string& path, FileRules rules) {
    std::string bytes;
    std::string problem;
    if (!readWholeFile(path, bytes, problem)) {
        return refused(0, problem);
    }
    return readStrictly(bytes, rules);
}

FileRead readParameterText(const std::string& bytes, FileRules rules) {
    return readStrictly(bytes, rules);
}

}  // namespace kt7
