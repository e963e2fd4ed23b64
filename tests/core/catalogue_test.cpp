/*
 * Pins the slot names of the two catalogue editions: where they differ, how long the names get,
 * and that blanks in them survive. Each test fills its own catalogues and reads the names back by
 * address, so the tests don't depend on each other or on their order.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/parameter_buffer.h"
#include "core/slot_catalogue.h"

using namespace core;

// Every name is checked byte for byte through the expected parameter files;
// these tests pin what those files cannot tell apart.

TEST(SlotCatalogue, DosEditionDiffersOnlyAtItsFourAddresses) {
    SlotCatalogue console;
    SlotCatalogue dos;
    fillCatalogue(console, CatalogueEdition::Console);
    fillCatalogue(dos, CatalogueEdition::Dos);
    for (int address = 0; address < slotCount; ++address) {
        bool replaced = address == 45 || address == 54 || address == 57 || address == 58;
        // Comparing the two flags fails both for a difference at another address and for a missing
        // one at these four.
        EXPECT_EQ(replaced, std::string(console.getName(address)) != dos.getName(address)) << "address " << address;
    }
    EXPECT_STREQ("nicht verwendet", console.getName(45));
    EXPECT_STREQ("", dos.getName(45));
    EXPECT_STREQ("Sprache: 0 = deutsch, 1 = englisch", dos.getName(54));
    EXPECT_STREQ("", dos.getName(57));
    EXPECT_STREQ("", dos.getName(58));
}

// The name at 42 has two blanks in a row and the one at 43 ends in a blank, so trimming or
// squeezing would show.
TEST(SlotCatalogue, LongestNamesAreThoseAt37And44WithBlanksKept) {
    SlotCatalogue catalogue;
    fillCatalogue(catalogue, CatalogueEdition::Console);
    size_t longest = 0;
    for (int address = 0; address < slotCount; ++address) {
        longest = std::max(longest, std::strlen(catalogue.getName(address)));
    }
    EXPECT_EQ(52u, longest);
    EXPECT_EQ(52u, std::strlen(catalogue.getName(37)));
    EXPECT_EQ(52u, std::strlen(catalogue.getName(44)));
    EXPECT_STREQ("Tastenvertauschung, Bit0: O/W,  Bit1: N/S", catalogue.getName(42));
    EXPECT_STREQ("SetRef Rektaszension in 1/10 Minuten ", catalogue.getName(43));
    for (int address = 59; address < slotCount; ++address) {
        EXPECT_STREQ("", catalogue.getName(address)) << "address " << address;
    }
}

// Address 45 has a name in one edition and none in the other, so text left over from the first
// fill would be noticed.
TEST(SlotCatalogue, RefillingReplacesAnEarlierEdition) {
    SlotCatalogue catalogue;
    fillCatalogue(catalogue, CatalogueEdition::Console);
    fillCatalogue(catalogue, CatalogueEdition::Dos);
    EXPECT_STREQ("", catalogue.getName(45));
    fillCatalogue(catalogue, CatalogueEdition::Console);
    EXPECT_STREQ("nicht verwendet", catalogue.getName(45));
}
