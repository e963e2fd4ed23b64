#pragma once
// The parameter file: 64 lines "%5d  %3d  %s" CR LF, value, address, slot name.
// Written alike by both programs, read by each with its own rules
// (docs/formats.md). As for the setting report: write/read work on a sink or
// a source of bytes, save/load on a named file.
#include <cstdint>
#include "core/parameter_buffer.h"
#include "core/slot_catalogue.h"
#include "core/text_sink.h"

namespace core {

// Writes the 64 lines; false when the sink failed.
bool writeParameterFileText(TextSink& sink, const ConsoleBuffer& buffer, const SlotCatalogue& catalogue);
bool writeParameterFileText(TextSink& sink, const DosBuffer& buffer, const SlotCatalogue& catalogue);

// Creates (or empties) the file and writes it; nothing is written when the open fails.
FileStatus saveParameterFile(const char* path, const ConsoleBuffer& buffer, const SlotCatalogue& catalogue);
FileStatus saveParameterFile(const char* path, const DosBuffer& buffer, const SlotCatalogue& catalogue);

// Bytes in, one at a time: -1 at the end (or on a read error, which `failed` then tells).
struct ByteSource {
    void* context = nullptr;
    int (*next)(void* context) = nullptr;
    bool failed = false;
};
struct MemorySource {
    const unsigned char* data;
    size_t size;
    size_t position;
};
ByteSource memoryByteSource(MemorySource& memory);

// Console rules: text mode (CR LF reads as LF, byte 26 ends the file), records
// of at most 127 characters, the first five characters converted as atoi does.
struct ConsoleLoadResult {
    FileStatus status;  // Ok, OpenFailed, ReadFailed or DeviceName; the buffer is unchanged unless Ok
    int valuesRead;     // records the file held, 0..64; addresses past it were set to 0
};
ConsoleLoadResult readConsoleParameterFile(ByteSource& source, ConsoleBuffer& buffer);
ConsoleLoadResult loadConsoleParameterFile(const char* path, ConsoleBuffer& buffer);

// DOS rules: skip characters of code 32 or lower, one number per line (sign,
// decimal or $hex), 0..65535, rest of the line up to CR LF, a lone CR or a lone LF.
enum class DosLoadStatus { Ok, OpenFailed, ReadFailed, InvalidNumericFormat, ValueOutOfRange };
struct DosLoadResult {
    DosLoadStatus status;
    int line;        // line of the file (from 1) where the first problem stands; 0 when none
    int address;     // address that value was meant for
    int valuesRead;  // Ok: values the file held, 0..64; the addresses past them were set to 0
};
// All or nothing: the buffer changes only when the result is Ok.
DosLoadResult readDosParameterFile(ByteSource& source, DosBuffer& buffer);
DosLoadResult loadDosParameterFile(const char* path, DosBuffer& buffer);

}  // namespace core
