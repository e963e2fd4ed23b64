/*
 * Fills a caller's catalogue with the fixed slot names of one edition. Every cell first gets its
 * console name; for the DOS edition a short list of differing rows is then laid on top. A name
 * changed in the console table therefore reaches both editions, unless an override stands for its
 * address. Nothing the catalogue held before survives, so the same one can be filled again with
 * the other edition.
 */
#include "core/slot_catalogue.h"

#include <cstring>

#include "core/parameter_buffer.h"

namespace core {

namespace {

// The nvservice edition, one row per NVRAM address. Trailing and doubled
// blanks are part of the names and reach the parameter file as they stand.
const char* const consoleNames[slotCount] = {
    "Motor1: Perioden pro Umdrehung",                        // 0
    "Motor2: Perioden pro Umdrehung",                        // 1
    "Motor1: Getriebeuntersetzung",                          // 2
    "Motor2: Getriebeuntersetzung",                          // 3
    "Motor1: Getriebespiel-Ausgleichszeit * 10ms",           // 4
    "Motor2: Getriebespiel-Ausgleichszeit * 10ms",           // 5
    "Motor1: Strom * 10mA (fuer hohe Drehzahl)",             // 6
    "Motor2: Strom * 10mA (fuer hohe Drehzahl)",             // 7
    "Motor1: Stromregler-Umschaltfrequenz in Hz",            // 8
    "Motor2: Stromregler-Umschaltfrequenz in Hz",            // 9
    "Motor1: Drehrichtung",                                  // 10
    "Motor2: Drehrichtung",                                  // 11
    "Motor1: Beschleunigung",                                // 12
    "Motor2: Beschleunigung",                                // 13
    "Stufe1 * 0.05",                                         // 14
    "Stufe2 * 0.05",                                         // 15
    "Stufe3 * 0.05",                                         // 16
    "Stufe4 * 0.05",                                         // 17
    "Stufe5 * 0.05",                                         // 18
    "Encoder ja/nein",                                       // 19
    "Ex_N_S",                                                // 20
    "Helligkeit Text",                                       // 21
    "Helligkeit Lampe",                                      // 22
    "Motor1: Aufloesung Encoder (Linienzahl * 4)",           // 23
    "Motor2: Aufloesung Encoder (Linienzahl * 4)",           // 24
    "Motor1: Drehrichtung Encoder",                          // 25
    "Motor2: Drehrichtung Encoder",                          // 26
    "Motor1: Getriebespielausgleichs-Frequenz in Hz",        // 27
    "Motor2: Getriebespielausgleichs-Frequenz in Hz",        // 28
    "Toleranz-Winkel * 0.01 Grad",                           // 29
    "Motor1: Kometen-Nachfuehrung * 0.01 Min/Tag",           // 30
    "Motor2: Kometen-Nachfuehrung * 0.1 Winkelmin/Tag",      // 31
    "Zaehnezahl Rektaszension",                              // 32
    "PEC Deklination ja/nein",                               // 33
    "Timer ja/nein",                                         // 34
    "Belichtungszeit in Minuten",                            // 35
    "Objekt Rektaszension in 1/10 Minuten",                  // 36
    "Objekt Deklination in Bogenminuten (von -90 Grad an)",  // 37
    "laufende Nummer Messier",                               // 38
    "laufende Nummer NGC",                                   // 39
    "laufende Nummer IC",                                    // 40
    "laufende Nummer Stern",                                 // 41
    "Tastenvertauschung, Bit0: O/W,  Bit1: N/S",             // 42
    "SetRef Rektaszension in 1/10 Minuten ",                 // 43
    "SetRef Deklination in Bogenminuten (von -90 Grad an)",  // 44
    "nicht verwendet",                                       // 45
    "Motor1: Strom * 10mA (fuer niedrige Drehzahl)",         // 46
    "Motor2: Strom * 10mA (fuer niedrige Drehzahl)",         // 47
    "Spiralabstand",                                         // 48
    "Aktuelles Datum (Tage ab Referenztag)",                 // 49
    "Aktuelle Weltzeit (*10min)",                            // 50
    "Motor1: Kurvenform 0: Mikro, 1: Halb, 2: Voll",         // 51
    "Motor2: Kurvenform 0: Mikro, 1: Halb, 2: Voll",         // 52
    "Referenzobjekte: 0: 1 Stern, 1: 2 Sterne",              // 53
    "Sprache: 0, deutsch, 1, englisch",                      // 54
    "Motor 1: Strom-Umschaltfrequenz in Hz",                 // 55
    "Motor 2: Strom-Umschaltfrequenz in Hz",                 // 56
    "Motor1: 4. Harmonische in Prozent",                     // 57
    "Motor2: 4. Harmonische in Prozent",                     // 58
    "",
    "",
    "",
    "",
    "",  // 59 to 63
};

// A replacement for one console name. An empty name is a real override and not a gap: it blanks
// the console text, as for slot 45, where "nicht verwendet" becomes "".
struct NameOverride {
    // Must lie in 0 to slotCount - 1, since storeName uses it as an index without a check.
    int address;
    const char* name;
};

// nvservice-dos differs from the console edition in these rows only.
const NameOverride dosOverrides[] = {
    {45, ""},
    {54, "Sprache: 0 = deutsch, 1 = englisch"},
    {57, ""},
    {58, ""},
};

void storeName(SlotCatalogue& catalogue, int address, const char* name) {
    char* cell = catalogue.names[address];
    // Copies at most 69 characters and fills the rest of that range with zero bytes, so a shorter
    // name leaves nothing behind of a longer one stored before it.
    std::strncpy(cell, name, slotNameCell - 1);
    // strncpy adds no terminator when the name has 69 characters or more. A name of exactly 69
    // fits whole; a longer one is cut there.
    cell[slotNameCell - 1] = '\0';
}

}  // namespace

void fillCatalogue(SlotCatalogue& catalogue, CatalogueEdition edition) {
    for (int address = 0; address < slotCount; ++address) {
        // Slots without a name must stand in the table as "", as 59 to 63 do. An entry left out
        // would be a null pointer, which strncpy cannot read.
        storeName(catalogue, address, consoleNames[address]);
    }
    // Has to follow the loop above, which would otherwise write the console names back over the
    // overrides. The DOS catalogue thus has some cells written twice, and the second name counts.
    if (edition == CatalogueEdition::Dos) {
        for (const NameOverride& row : dosOverrides) {
            storeName(catalogue, row.address, row.name);
        }
    }
}

}  // namespace core
