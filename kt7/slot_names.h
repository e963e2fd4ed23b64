#pragma once
// The slots' names in both programs' editions of the catalogue, filled once.
#include "core/slot_catalogue.h"

namespace kt7 {

const core::SlotCatalogue& catalogueOf(core::CatalogueEdition edition);

// The slot's name in nvservice's edition of the catalogue.
const char* slotName(int address);

}  // namespace kt7
