// nvservice's parameter-file reader on any bytes: the same values as the
// reference rules, never more than 64 records, values from five characters.
#include <cstddef>
#include <cstdint>

#include "core/parameter_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_rules.h"

using namespace core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConsoleBuffer buffer;
    // Each slot starts at 777000 or more, far above the 99999 the range check below allows, so a
    // slot the reader leaves untouched fails that check even when the input is empty.
    for (int address = 0; address < slotCount; ++address)
        buffer.setValue(address, 777000 + address);
    MemorySource memory{data, size, 0};
    ByteSource source = memoryByteSource(memory);
    ConsoleLoadResult result = readConsoleParameterFile(source, buffer);

    reference::ConsoleFile expected = reference::consoleFile(data, size);
    // There is no refused input here: whatever the bytes are, the status must be Ok, and the
    // record count tells how much was read.
    FUZZ_CHECK(result.status == FileStatus::Ok, "status %d", int(result.status));
    FUZZ_CHECK(result.valuesRead == expected.records, "records %d, expected %d", result.valuesRead, expected.records);
    for (int address = 0; address < slotCount; ++address) {
        int32_t value = buffer.getValue(address);
        // These are the extremes of five characters: "-9999" below and "99999" above.
        FUZZ_CHECK(value >= -9999 && value <= 99999, "address %d holds %d", address, int(value));
        FUZZ_CHECK(value == expected.values.getValue(address), "address %d: %d, expected %d", address, int(value),
                   int(expected.values.getValue(address)));
    }
    return 0;
}
