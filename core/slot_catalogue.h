#pragma once
// Fixed German names of the 64 slots, in the console and the DOS edition.
#include "core/parameter_buffer.h"

namespace core {

constexpr int slotNameCell = 70;

enum class CatalogueEdition { Console, Dos };

struct SlotCatalogue {
    char names[slotCount][slotNameCell] = {};

    const char* getName(int address) const { return names[address]; }
};

void fillCatalogue(SlotCatalogue& catalogue, CatalogueEdition edition);

}  // namespace core
