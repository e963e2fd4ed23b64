/*
 * Builds both editions of the slot catalogue once and hands out references that last until the
 * program ends; slotName looks names up in the Console edition.
 */
#include "kt7/slot_names.h"

using namespace core;

namespace kt7 {

namespace {

SlotCatalogue filled(CatalogueEdition edition) {
    SlotCatalogue catalogue;
    fillCatalogue(catalogue, edition);
    return catalogue;
}

}  // namespace

const SlotCatalogue& catalogueOf(CatalogueEdition edition) {
    // Both are filled on the first call, whichever edition it asks for.
    static const SlotCatalogue console = filled(CatalogueEdition::Console);
    static const SlotCatalogue dos = filled(CatalogueEdition::Dos);
    return edition == CatalogueEdition::Dos ? dos : console;
}

const char* slotName(int address) {
    return catalogueOf(CatalogueEdition::Console).getName(address);
}

}  // namespace kt7
