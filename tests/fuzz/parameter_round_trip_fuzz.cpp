// Any buffer written as a parameter file and read back gives the same values:
// nvservice's file in nvservice's reader (values of at most five characters),
// and for values 0..65535 each program's file in both readers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/parameter_file.h"
#include "tests/fuzz/fuzz_check.h"

using namespace core;

namespace {

// A parameter file held in memory. Only the first size bytes belong to it; what lies behind them
// may be left from an earlier, longer text.
struct MemoryFile {
    char bytes[16384];
    size_t size;
};

// The sink's write function; context is the MemoryFile. The count is compared with the room left,
// which cannot wrap because size never exceeds the array. A piece that does not fit is refused
// whole: with 16380 bytes used, 5 more return false and change nothing.
bool appendToMemory(void* context, const char* bytes, size_t count) {
    MemoryFile& file = *static_cast<MemoryFile*>(context);
    if (count > sizeof file.bytes - file.size)
        return false;
    std::memcpy(file.bytes + file.size, bytes, count);
    file.size += count;
    return true;
}

template <typename Buffer>
void writeToMemory(MemoryFile& file, const Buffer& buffer, const SlotCatalogue& catalogue) {
    // The same MemoryFile serves several writes, so without this reset each text would land behind
    // the one before.
    file.size = 0;
    TextSink sink;
    sink.context = &file;
    sink.write = appendToMemory;
    FUZZ_CHECK(writeParameterFileText(sink, buffer, catalogue), "the writer failed");
}

ConsoleBuffer readConsole(const MemoryFile& file) {
    ConsoleBuffer buffer;
    MemorySource memory{reinterpret_cast<const unsigned char*>(file.bytes), file.size, 0};
    ByteSource source = memoryByteSource(memory);
    ConsoleLoadResult result = readConsoleParameterFile(source, buffer);
    // An Ok status alone proves little, since this reader also gives it for short or malformed
    // text; the count shows that a record was found for every slot.
    FUZZ_CHECK(result.status == FileStatus::Ok && result.valuesRead == slotCount, "status %d, %d values",
               int(result.status), result.valuesRead);
    return buffer;
}

DosBuffer readDos(const MemoryFile& file) {
    DosBuffer buffer;
    MemorySource memory{reinterpret_cast<const unsigned char*>(file.bytes), file.size, 0};
    ByteSource source = memoryByteSource(memory);
    DosLoadResult result = readDosParameterFile(source, buffer);
    FUZZ_CHECK(result.status == DosLoadStatus::Ok, "status %d at line %d", int(result.status), result.line);
    return buffer;
}

// Takes four input bytes per index, the first as the highest. Bytes past the end count as zero, so
// a short input still gives every slot a value: with five bytes, index 1 is the fifth byte shifted
// left by 24.
uint32_t wordAt(const uint8_t* data, size_t size, int index) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        size_t at = size_t(index) * 4 + size_t(i);
        word = word << 8 | (at < size ? data[at] : 0u);
    }
    return word;
}

// Both catalogues are filled together on the first call and then kept for the whole run, so the
// returned reference stays valid and later inputs skip the work.
const SlotCatalogue& catalogueOf(CatalogueEdition edition) {
    static SlotCatalogue console;
    static SlotCatalogue dos;
    static bool filled = false;
    if (!filled) {
        fillCatalogue(console, CatalogueEdition::Console);
        fillCatalogue(dos, CatalogueEdition::Dos);
        filled = true;
    }
    return edition == CatalogueEdition::Console ? console : dos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile file;
    // The console values that five characters can hold: -9999..99999.
    ConsoleBuffer console;
    DosBuffer dos;
    for (int address = 0; address < slotCount; ++address) {
        uint32_t word = wordAt(data, size, address);
        // The remainder runs from 0 to 109998, which the subtraction moves to -9999..99999. A word
        // of 0 gives -9999 and one of 10123 gives 124.
        console.setValue(address, int32_t(word % 109999u) - 9999);
        // The cast keeps the low 16 bits, so the whole range 0..65535 can occur; a word of 65541
        // gives 5.
        dos.setValue(address, uint16_t(word));
    }
    // The console values go only through the console reader, because they may be negative or above
    // 65535, which the DOS reader does not take.
    writeToMemory(file, console, catalogueOf(CatalogueEdition::Console));
    ConsoleBuffer back = readConsole(file);
    for (int address = 0; address < slotCount; ++address)
        FUZZ_CHECK(back.getValue(address) == console.getValue(address), "nvservice address %d: %d became %d", address,
                   int(console.getValue(address)), int(back.getValue(address)));

    // The DOS values are written with each edition's catalogue, and each text is read by both
    // readers, so all four pairings must return the same numbers.
    for (CatalogueEdition edition : {CatalogueEdition::Console, CatalogueEdition::Dos}) {
        writeToMemory(file, dos, catalogueOf(edition));
        DosBuffer inDos = readDos(file);
        ConsoleBuffer inConsole = readConsole(file);
        for (int address = 0; address < slotCount; ++address) {
            unsigned value = dos.getValue(address);
            FUZZ_CHECK(inDos.getValue(address) == value, "edition %d, DOS reader, address %d: %u became %u",
                       int(edition), address, value, unsigned(inDos.getValue(address)));
            FUZZ_CHECK(inConsole.getValue(address) == int32_t(value),
                       "edition %d, console reader, address %d: %u became %d", int(edition), address, value,
                       int(inConsole.getValue(address)));
        }
    }
    return 0;
}
