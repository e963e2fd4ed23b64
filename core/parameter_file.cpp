#include "core/parameter_file.h"

#include <cstdio>

#include "core/number_text.h"
#include "platform/files/file_places.h"

using namespace platform;

namespace core {

namespace {

constexpr int endOfInput = -1;
constexpr int ctrlZ = 26;
// A parameter file is a few kilobytes. A name that leads to an endless device
// (or a huge file) would keep the DOS reader skipping blanks for ever, so a
// file that goes on past this counts as unreadable.
constexpr long parameterFileByteLimit = 1L << 20;

template <typename Buffer>
bool writeLines(TextSink& sink, const Buffer& buffer, const SlotCatalogue& catalogue) {
    for (int address = 0; address < slotCount; ++address) {
        int value = static_cast<int>(buffer.getValue(address));
        if (!sinkPrintf(sink, "%5d  %3d  %s\r\n", value, address, catalogue.getName(address))) {
            return false;
        }
    }
    return true;
}

int nextMemoryByte(void* context) {
    MemorySource& memory = *static_cast<MemorySource*>(context);
    if (memory.position >= memory.size) {
        return endOfInput;
    }
    return memory.data[memory.position++];
}

// A file read byte for byte; the readers do their own line-end handling.
struct InputFile {
    FILE* stream = nullptr;
    ByteSource source;
    long bytesRead = 0;
};

int nextFileByte(void* context) {
    InputFile& file = *static_cast<InputFile*>(context);
    if (file.bytesRead >= parameterFileByteLimit) {
        file.source.failed = true;
        return endOfInput;
    }
    ++file.bytesRead;
    int c = std::fgetc(file.stream);
    if (c == EOF) {
        if (std::ferror(file.stream)) {
            file.source.failed = true;
        }
        return endOfInput;
    }
    return c;
}

bool openInputFile(InputFile& file, const char* path) {
    file.stream = std::fopen(path, "rb");
    file.source.context = &file;
    file.source.next = nextFileByte;
    return file.stream != nullptr;
}

// One byte of lookahead over a source; the end, once seen, stays.
class ByteReader {
public:
    explicit ByteReader(ByteSource& source) : source_(source) {}

    int peek() {
        if (!hasPending_) {
            pending_ = ended_ ? endOfInput : source_.next(source_.context);
            ended_ = pending_ == endOfInput;
            hasPending_ = true;
        }
        return pending_;
    }
    int take() {
        int c = peek();
        hasPending_ = ended_;
        return c;
    }

private:
    ByteSource& source_;
    int pending_ = endOfInput;
    bool hasPending_ = false;
    bool ended_ = false;
};

// --- nvservice: text-mode records -------------------------------------------

// Text mode as the console program's C library reads it: CR LF gives LF, a
// Ctrl-Z ends the file for good.
int nextTextChar(ByteReader& reader) {
    int c = reader.peek();
    if (c == endOfInput || c == ctrlZ) {
        return endOfInput;
    }
    reader.take();
    if (c == '\r' && reader.peek() == '\n') {
        reader.take();
        return '\n';
    }
    return c;
}

constexpr size_t recordCapacity = 128;  // 127 characters and the NUL of fgets

// Reads one record as fgets does; 0 characters means the file has ended.
size_t readRecord(ByteReader& reader, char (&record)[recordCapacity]) {
    size_t length = 0;
    while (length < recordCapacity - 1) {
        int c = nextTextChar(reader);
        if (c == endOfInput) {
            break;
        }
        record[length++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    return length;
}

// --- nvservice-dos: one number per line -------------------------------------

constexpr size_t numberCapacity = 32;  // characters of a field that take part in the number

// Reads the raw bytes, counts line ends (CR LF, a lone CR or a lone LF are one
// each) and treats Ctrl-Z as an end that is never passed.
class DosScanner {
public:
    explicit DosScanner(ByteSource& source) : reader_(source) {}

    int peek() {
        int c = reader_.peek();
        return c == ctrlZ ? endOfInput : c;
    }
    int take() {
        int c = peek();
        if (c == endOfInput) {
            return c;
        }
        reader_.take();
        if (c == '\r' || (c == '\n' && !afterCr_)) {
            ++line_;
        }
        afterCr_ = c == '\r';
        return c;
    }
    int line() const { return line_; }

private:
    ByteReader reader_;
    int line_ = 1;
    bool afterCr_ = false;
};

bool isSeparator(int c) {
    return c != endOfInput && c <= ' ';
}
bool isFieldChar(int c) {
    return c != endOfInput && c > ' ';
}

// Collects the next field; only its first 32 characters are kept.
size_t readField(DosScanner& scanner, char (&field)[numberCapacity]) {
    while (isSeparator(scanner.peek())) {
        scanner.take();
    }
    size_t length = 0;
    while (isFieldChar(scanner.peek())) {
        char c = static_cast<char>(scanner.take());
        if (length < numberCapacity) {
            field[length++] = c;
        }
    }
    return length;
}

// A line ends at CR LF, a lone CR or a lone LF: files edited on Linux keep
// their LF-only line ends.
void skipRestOfLine(DosScanner& scanner) {
    while (scanner.peek() != endOfInput) {
        int c = scanner.take();
        if (c == '\n') {
            return;
        }
        if (c == '\r') {
            if (scanner.peek() == '\n') {
                scanner.take();
            }
            return;
        }
    }
}

DosLoadResult dosProblem(DosLoadStatus status, int line, int address) {
    return DosLoadResult{status, line, address, 0};
}

}  // namespace

bool writeParameterFileText(TextSink& sink, const ConsoleBuffer& buffer, const SlotCatalogue& catalogue) {
    return writeLines(sink, buffer, catalogue);
}

bool writeParameterFileText(TextSink& sink, const DosBuffer& buffer, const SlotCatalogue& catalogue) {
    return writeLines(sink, buffer, catalogue);
}

FileStatus saveParameterFile(const char* path, const ConsoleBuffer& buffer, const SlotCatalogue& catalogue) {
    return writeWholeFile(path, [&](TextSink& sink) { writeLines(sink, buffer, catalogue); });
}

FileStatus saveParameterFile(const char* path, const DosBuffer& buffer, const SlotCatalogue& catalogue) {
    return writeWholeFile(path, [&](TextSink& sink) { writeLines(sink, buffer, catalogue); });
}

ByteSource memoryByteSource(MemorySource& memory) {
    ByteSource source;
    source.context = &memory;
    source.next = nextMemoryByte;
    return source;
}

ConsoleLoadResult readConsoleParameterFile(ByteSource& source, ConsoleBuffer& buffer) {
    ByteReader reader(source);
    ConsoleBuffer loaded;  // addresses the file does not reach keep 0
    int records = 0;
    char record[recordCapacity];
    while (records < slotCount) {
        size_t length = readRecord(reader, record);
        if (length == 0) {
            break;
        }
        // Only the first five characters of a record carry its value.
        loaded.setValue(records, convertLeadingDecimal(record, length < 5 ? length : 5));
        ++records;
    }
    if (source.failed) {
        return ConsoleLoadResult{FileStatus::ReadFailed, records};
    }
    buffer = loaded;
    return ConsoleLoadResult{FileStatus::Ok, records};
}

ConsoleLoadResult loadConsoleParameterFile(const char* path, ConsoleBuffer& buffer) {
    if (pathKind(path) == PathKind::DeviceName) {
        return ConsoleLoadResult{FileStatus::DeviceName, 0};  // a port or printer is no file to read
    }
    InputFile file;
    if (!openInputFile(file, path)) {
        return ConsoleLoadResult{FileStatus::OpenFailed, 0};
    }
    ConsoleLoadResult result = readConsoleParameterFile(file.source, buffer);
    std::fclose(file.stream);
    return result;
}

DosLoadResult readDosParameterFile(ByteSource& source, DosBuffer& buffer) {
    DosScanner scanner(source);
    DosBuffer loaded;  // committed only when every line was good
    char field[numberCapacity];
    int valuesRead = 0;
    for (int address = 0; address < slotCount; ++address) {
        size_t length = readField(scanner, field);
        int fieldLine = scanner.line();
        if (source.failed) {
            return dosProblem(DosLoadStatus::ReadFailed, fieldLine, address);
        }
        if (length == 0) {
            continue;  // the file has ended: this address and the rest stay 0
        }
        int64_t number = 0;
        if (parseWholeNumber(field, length, &number) != WholeNumber::Valid) {
            return dosProblem(DosLoadStatus::InvalidNumericFormat, fieldLine, address);
        }
        if (!fitsDosSlot(number)) {
            return dosProblem(DosLoadStatus::ValueOutOfRange, fieldLine, address);
        }
        loaded.setValue(address, static_cast<uint16_t>(number));
        ++valuesRead;
        skipRestOfLine(scanner);
    }
    if (source.failed) {
        return dosProblem(DosLoadStatus::ReadFailed, scanner.line(), slotCount - 1);
    }
    buffer = loaded;
    return DosLoadResult{DosLoadStatus::Ok, 0, 0, valuesRead};
}

DosLoadResult loadDosParameterFile(const char* path, DosBuffer& buffer) {
    InputFile file;
    if (!openInputFile(file, path)) {
        return dosProblem(DosLoadStatus::OpenFailed, 0, 0);
    }
    DosLoadResult result = readDosParameterFile(file.source, buffer);
    std::fclose(file.stream);
    return result;
}

}  // namespace core
