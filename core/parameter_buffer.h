#pragma once
// The 64 slot values of the controller's NVRAM, indexed by address 0 to 63.
#include <cstdint>

namespace core {

constexpr int slotCount = 64;

template <typename Value>
struct ParameterBuffer {
    Value values[slotCount] = {};

    Value getValue(int address) const { return values[address]; }
    void setValue(int address, Value value) { values[address] = value; }
};

// nvservice holds signed values (-1 marks a failed read); nvservice-dos holds 0..65535.
using ConsoleBuffer = ParameterBuffer<int32_t>;
using DosBuffer = ParameterBuffer<uint16_t>;

}  // namespace core
