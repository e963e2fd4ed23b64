// nvservice-dos's parameter-file reader on any bytes: all or nothing (a file
// with a bad field leaves the buffer as it was), only values 0..65535, and the
// same values and the same first problem as the reference rules.
#include <cstddef>
#include <cstdint>

#include "core/parameter_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_rules.h"

using namespace core;

namespace {

// A different value for each address, all within 16 bits (address 63 gives 40441), so that a
// refused file that overwrote, cleared or shifted slots shows.
uint16_t before(int address) {
    return uint16_t(40000 + address * 7);
}

int lineEnds(const uint8_t* data, size_t size) {
    int count = 0;
    for (size_t i = 0; i < size; ++i)
        count += data[i] == '\n' || data[i] == '\r';
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DosBuffer buffer;
    for (int address = 0; address < slotCount; ++address)
        buffer.setValue(address, before(address));
    MemorySource memory{data, size, 0};
    ByteSource source = memoryByteSource(memory);
    DosLoadResult result = readDosParameterFile(source, buffer);
    reference::DosFile expected = reference::dosFile(data, size);

    // These checks depend on the reader's own status, the switch below on the reference outcome. A
    // disagreement between the two is caught by the switch in either direction, whether a good
    // file is refused or a bad one taken.
    if (result.status != DosLoadStatus::Ok) {
        for (int address = 0; address < slotCount; ++address)
            FUZZ_CHECK(buffer.getValue(address) == before(address), "a refused file changed address %d", address);
        FUZZ_CHECK(result.address == expected.address, "problem at address %d, expected %d", result.address,
                   expected.address);
        FUZZ_CHECK(result.line >= 1 && result.line <= lineEnds(data, size) + 1, "problem on line %d", result.line);
    }
    switch (expected.outcome) {
    case reference::DosOutcome::Ok:
        FUZZ_CHECK(result.status == DosLoadStatus::Ok, "status %d for a good file", int(result.status));
        FUZZ_CHECK(result.valuesRead == expected.valuesRead, "%d values, expected %d", result.valuesRead,
                   expected.valuesRead);
        // All addresses are compared, not only the first valuesRead, so slots the file did not
        // reach must also hold what the reference rules give them.
        for (int address = 0; address < slotCount; ++address)
            FUZZ_CHECK(buffer.getValue(address) == expected.values.getValue(address), "address %d: %u, expected %u",
                       address, unsigned(buffer.getValue(address)), unsigned(expected.values.getValue(address)));
        break;
    case reference::DosOutcome::InvalidNumericFormat:
        FUZZ_CHECK(result.status == DosLoadStatus::InvalidNumericFormat, "status %d", int(result.status));
        break;
    case reference::DosOutcome::ValueOutOfRange:
        FUZZ_CHECK(result.status == DosLoadStatus::ValueOutOfRange, "status %d", int(result.status));
        break;
    }
    return 0;
}
