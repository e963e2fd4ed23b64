// nvservice's command menu on any standard input, driven directly with a
// context whose operations only note what they were asked to do (no port, no
// files). The menu must end at the end of the input, run exactly the
// operations that a second reading of the input names, in order, and hand
// each file command a whole word of at most 255 characters.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/service_context.h"
#include "tests/fuzz/fuzz_check.h"

using namespace core;
using namespace serial_link;
using namespace console;

namespace {

enum class Operation { Read, Write, Verify, Load, Save, GermanReport, EnglishReport };

struct Call {
    Operation operation;
    std::string fileName;
};

std::vector<Call> expectedCalls;
size_t callsMade = 0;

bool isWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The menu's rules read a second time: a key, folded to upper case; after
// L, S, P and E a word, white space before it skipped; X or the end stops.
std::vector<Call> callsNamedBy(const uint8_t* data, size_t size) {
    std::vector<Call> calls;
    size_t at = 0;
    while (at < size) {
        int key = data[at++];
        if (key >= 'a' && key <= 'z')
            key = key - 'a' + 'A';
        switch (key) {
        case 'R':
            calls.push_back({Operation::Read, ""});
            continue;
        case 'W':
            calls.push_back({Operation::Write, ""});
            continue;
        case 'V':
            calls.push_back({Operation::Verify, ""});
            continue;
        case 'X':
            return calls;
        case 'L':
        case 'S':
        case 'P':
        case 'E':
            break;
        default:
            continue;
        }
        while (at < size && isWhiteSpace(data[at]))
            ++at;
        if (at == size)
            return calls;
        std::string word;
        while (at < size && !isWhiteSpace(data[at]))
            word += char(data[at++]);
        if (word.size() > 255)
            continue;  // refused, with its message
        if (word.find('\0') != std::string::npos)
            continue;  // refused: the name would end there
        Operation operation = key == 'L'   ? Operation::Load
                              : key == 'S' ? Operation::Save
                              : key == 'P' ? Operation::GermanReport
                                           : Operation::EnglishReport;
        calls.push_back({operation, word});
    }
    return calls;
}

void noteCall(Operation operation, const char* fileName) {
    if (fileName != nullptr) {
        size_t length = strnlen(fileName, fileNameSize);
        FUZZ_CHECK(length < size_t(fileNameSize), "file name without its NUL in the 256-character field");
        for (size_t i = 0; i < length; ++i)
            FUZZ_CHECK(!isWhiteSpace(fileName[i]), "white space in the file name at %zu", i);
    }
    FUZZ_CHECK(callsMade < expectedCalls.size(), "operation %d beyond the %zu the input names", int(operation),
               expectedCalls.size());
    const Call& expected = expectedCalls[callsMade++];
    FUZZ_CHECK(expected.operation == operation, "call %zu: operation %d, expected %d", callsMade - 1, int(operation),
               int(expected.operation));
    if (fileName != nullptr)
        FUZZ_CHECK(expected.fileName == fileName, "call %zu: file name '%s', expected '%s'", callsMade - 1, fileName,
                   expected.fileName.c_str());
}

}  // namespace

ServiceContext::ServiceContext() {
    fillCatalogue(catalogue, CatalogueEdition::Console);
}
ServiceContext::~ServiceContext() {}
int ServiceContext::readCompleteRam() {
    noteCall(Operation::Read, nullptr);
    return 1;
}
int ServiceContext::writeCompleteRam() {
    noteCall(Operation::Write, nullptr);
    return 1;
}
int ServiceContext::verifyRam() {
    noteCall(Operation::Verify, nullptr);
    return 1;
}
void ServiceContext::readParameterFile(const char* name) {
    noteCall(Operation::Load, name);
}
void ServiceContext::writeParameterFile(const char* name) {
    noteCall(Operation::Save, name);
}
void ServiceContext::saveGerProtFile(const char* name) {
    noteCall(Operation::GermanReport, name);
}
void ServiceContext::saveEngProtFile(const char* name) {
    noteCall(Operation::EnglishReport, name);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The prompts and listings go nowhere; a fuzz run prints only its findings.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    expectedCalls = callsNamedBy(data, size);
    callsMade = 0;
    static std::vector<uint8_t> input;
    input.assign(data, data + size);
    FILE* keys = fmemopen(input.data(), input.size(), "rb");
    FUZZ_CHECK(keys != nullptr, "fmemopen failed");
    FILE* console = stdin;
    stdin = keys;
    {
        ServiceContext context;
        context.runMenu();
    }
    stdin = console;
    std::fclose(keys);
    FUZZ_CHECK(callsMade == expectedCalls.size(), "%zu operations ran, the input names %zu", callsMade,
               expectedCalls.size());
    return 0;
}
