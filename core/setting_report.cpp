/*
 * Renders a set of slot values as the settings report, and a single slot value as a short text.
 * Both outputs come from one constant table of rows, in which each value names its slot address, a
 * rule for turning the raw number into what is shown, and its wording per language. For the whole
 * report the rows are walked in table order, and each passes its label and values through the text
 * writer into the sink. For a single slot the table is searched by address, and the same item
 * writer runs into a fixed buffer whose text is then trimmed. Write results are mostly ignored on
 * the way, because a failed sink stays failed and its flag is read at the end.
 */
#include "core/setting_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace core {

namespace {

// How a slot value becomes what the report shows.
enum class Rule {
    // Has to stay the first enumerator: a value-initialised Item{} gets the rule with value 0, and
    // that is how an unused value of a row is recognised.
    None,       // no value
    Current,    // v * 10 mA
    Frequency,  // v Hz
    FullSteps,  // v * 4
    Plain,      // v
    Time,       // v * 0.01 s, two decimals
    Rate,       // v * 0.05, two decimals
    Waveform,   // 0 micro step, 1 half step, else full step
    Direction,  // 0 left, else right
    YesNo,      // 0 no, else yes
    Language,   // 0 German, else English
    KeyLayout,  // the two lowest bits choose one of four layouts
};

// A text in each report language, in the order of ReportLanguage: a row
// that leaves a language out does not compile. Words{}: no text.
struct Words {
    const char* byLanguage[reportLanguageCount] = {};
    constexpr Words() = default;
    constexpr Words(const char* german, const char* english) : byLanguage{german, english} {}
};

constexpr Words both(const char* text) {
    return Words{text, text};
}

// Gives null for Words{}, so a caller must either know that the text is there or test for null as
// labelOf does.
const char* in(const Words& words, ReportLanguage language) {
    return words.byLanguage[static_cast<int>(language)];
}

struct LanguageCode {
    const char* code;
    ReportLanguage language;
};

const LanguageCode languageCodes[] = {
    {"de", ReportLanguage::German},
    {"en", ReportLanguage::English},
};
// Compares the number of entries only; that each language has its own code is up to the table.
static_assert(sizeof languageCodes / sizeof languageCodes[0] == reportLanguageCount, "a code for each language");

// One value of a row: a number right-aligned in `width` characters (a wider
// one pushes the rest along), then `after`; or the choice of `choices` that
// the value selects, codes 0 to choiceCount - 1. Rule::None: no value.
struct Item {
    Rule rule;
    // Index into ReportValues::values, so it must lie in 0 to slotCount - 1. An empty Item also
    // holds address 0, which therefore means nothing until the rule has been checked.
    int address;
    int width;
    Words after;
    // Null for a number; writeItem decides by this pointer, not by the rule. The Item only points
    // at the array, so the array must outlive the table.
    const Words* choices;
    int choiceCount;
};

// One row: the label (with any lines that stand before it), then up to two
// values. In the nvservice-dos form `dosLabel`, where given, stands in place
// of the label, and `dosExtraLineEnd` adds an empty line.
struct Row {
    Words label;
    Item values[2];
    // Decided per language: a null entry leaves the ordinary label in force for that language.
    Words dosLabel;
    bool dosExtraLineEnd;
};

constexpr Item number(int width, Words after, Rule rule, int address) {
    return Item{rule, address, width, after, nullptr, 0};
}
// The count comes from the array itself. The array needs an entry for each index choiceIndex can
// return for the rule: three for Waveform, four for KeyLayout, two for the other choice rules.
template <size_t count>
constexpr Item choice(const Words (&choices)[count], Rule rule, int address) {
    return Item{rule, address, 0, Words{}, choices, int(count)};
}

constexpr Row row(Words label, Item first = Item{}, Item second = Item{}) {
    return Row{label, {first, second}, Words{}, false};
}
// A two-column row: the 40-character label, motor 1's number, motor 2's number.
constexpr Row pair(Words label, int width, const char* leftAfter, const char* rightAfter, Rule rule, int left,
                   int right) {
    // Width and left text together fill 20 characters, which puts motor 2's number in its column:
    // 4 digits, "mA" and 14 blanks, for example. The right text carries the line ends that close
    // the row.
    return row(label, number(width, both(leftAfter), rule, left), number(width, both(rightAfter), rule, right));
}
template <size_t leftCount, size_t rightCount>
constexpr Row choicePair(Words label, Rule rule, const Words (&leftChoices)[leftCount], int left,
                         const Words (&rightChoices)[rightCount], int right) {
    return row(label, choice(leftChoices, rule, left), choice(rightChoices, rule, right));
}
// Works on a copy of the row, so these wrappers can be nested around row() or pair() inside the
// constant table.
constexpr Row withDosLabel(Row base, Words dosLabel) {
    base.dosLabel = dosLabel;
    return base;
}
constexpr Row withDosEmptyLine(Row base) {
    base.dosExtraLineEnd = true;
    return base;
}

// Padded to 20 characters like the number columns, so that motor 2's choice lines up below its
// numbers. The order is that of choiceIndex: 0, 1, anything else.
const Words waveLeft[] = {
    {"Mikroschritt        ", "Microstep           "},
    {"Halbschritt         ", "Half Step           "},
    {"Vollschritt         ", "Full Step           "},
};
const Words waveRight[] = {
    {"Mikroschritt        \n\n", "Microstep           \n\n"},
    {"Halbschritt         \n\n", "Half Step           \n\n"},
    {"Vollschritt         \n\n", "Full Step           \n\n"},
};
const Words directionLeft[] = {{"links               ", "left                "},
                               {"rechts              ", "right               "}};
// Differs from encoderRight by the blank after the English words. Sharing one array between the
// two rows would change the bytes of the report.
const Words turnRight[] = {{"links\n\n", "left \n\n"}, {"rechts\n\n", "right \n\n"}};
const Words encoderRight[] = {{"links\n\n", "left\n\n"}, {"rechts\n\n", "right\n\n"}};
const Words yesNo[] = {{"nein\n\n", "no\n\n"}, {"ja\n\n", "yes\n\n"}};
const Words languages[] = {{"deutsch\n\n", "German\n\n"}, {"englisch\n\n", "English\n\n"}};
// Bit 0 of the index swaps east and west, bit 1 swaps north and south. Index 2, for example, has
// south at the top and east on the left.
const Words layouts[] = {
    {"oben: Nord  unten: Sued  links: Ost  rechts: West\n\n", "top: north  below: south  left: east  right: west\n\n"},
    {"oben: Nord  unten: Sued  links: West  rechts: Ost\n\n", "top: north  below: south  left: west  right: east\n\n"},
    {"oben: Sued  unten: Nord  links: Ost  rechts: West\n\n", "top: south  below: north  left: east  right: west\n\n"},
    {"oben: Sued  unten: Nord  links: West  rechts: Ost\n\n", "top: south  below: north  left: west  right: east\n\n"},
};

// Table order is the order of the output. No address appears twice, so itemOf finds one definite
// item for a slot. Line ends belong to the texts: a row closes with those in its last value's
// text, or in its label when it has no value.
const Row reportRows[] = {
    row({"    Ihre Fernrohr-Steuerung KT7 ist im Lieferzustand wie folgt eingestellt:\n\n",
         "    The Factory Setting of your KT7 Telescope Drive Unit is as follows:\n\n"}),
    withDosEmptyLine(
        withDosLabel(row({"    (Sie koennen alle Einstellungen Ihren Wuenschen entsprechend veraendern) \n\n",
                          "    (You can change all settings according to your requirements) \n\n"}),
                     {"    (Sie k\x94"
                      "nnen alle Einstellungen Ihren Wuenschen entsprechend veraendern) \n\n",
                      nullptr})),
    row({"                                    Motor 1             Motor 2  \n",
         "                                       Motor 1             Motor 2  \n"}),
    row({"                                    Rektaszension       Deklination\n\n",
         "                                       Right Ascension     Declination\n\n"}),
    pair({"    Strom bei kleiner Drehzahl:         ",
          "    Low Coil Current                    \n"
          "    (for low speed):                    "},
         4, "mA              ", "mA\n\n", Rule::Current, 46, 47),
    // The console form's English label carries one blank more here than every other label.
    withDosLabel(pair({"    Strom bei grosser Drehzahl:         ",
                       "    High Coil Current                    \n"
                       "    (for high speed):                   "},
                      4, "mA              ", "mA\n\n", Rule::Current, 6, 7),
                 {nullptr,
                  "    High Coil Current                   \n"
                  "    (for high speed):                   "}),
    pair({"    Bei dieser Frequenz wird der        \n"
          "    Strom umgeschaltet (Freq1):         ",
          "    The coil current is switched        \n"
          "    from low to high at this            \n"
          "    frequency (Freq1):                  "},
         3, "Hz               ", "Hz\n\n", Rule::Frequency, 55, 56),
    pair({"    Oberhalb dieser Frequenz wird       \n"
          "    der Stromregler in den schnellen    \n"
          "    Modus umgeschaltet (Freq2):         ",
          "    The current regulator is            \n"
          "    switched into the faster mode       \n"
          "    at this frequency (Freq2):          "},
         3, "Hz               ", "Hz\n\n", Rule::Frequency, 8, 9),
    pair({"    Vollschritte pro Umdrehung:         ", "    Full Steps per Motor Revolution:    "}, 4,
         "                ", "\n\n", Rule::FullSteps, 0, 1),
    pair({"    Getriebe-Untersetzung:              ", "    Gear reduction ratio:               "}, 5, "               ",
         "\n\n", Rule::Plain, 2, 3),
    choicePair({"    Kurvenform:                         ", "    Current Waveform:                   "}, Rule::Waveform,
               waveLeft, 51, waveRight, 52),
    pair({"    Beschleunigung:                     ", "    Acceleration:                       "}, 3,
         "                 ", "\n\n", Rule::Plain, 12, 13),
    pair({"    Getriebespiel-Ausgleichszeit:       ", "    Gear clearance time:                "}, 4,
         "sec             ", "sec\n\n", Rule::Time, 4, 5),
    pair({"    Mit dieser Frequenz wird            \n"
          "    der Getriebespiel-Ausgleich         \n"
          "    durchgefuehrt (Freq3):              ",
          "    This frequency is used for gear     \n"
          "    clearance compensation (Freq3):     "},
         3, "Hz               ", "Hz\n\n", Rule::Frequency, 27, 28),
    choicePair({"    Drehrichtung:                       ", "    Turn Direction:                     "},
               Rule::Direction, directionLeft, 10, turnRight, 11),
    pair({"    Winkelencoder-Aufloesung:           ", "    Encoder Resolution:                 "}, 5, "               ",
         "\n\n", Rule::Plain, 23, 24),
    choicePair({"    Winkelencoder-Drehrichtung:         ", "    Encoder Direction:                  "},
               Rule::Direction, directionLeft, 25, encoderRight, 26),
    row({"    Winkelencoder vorhanden: ", "    Encoders available: "}, choice(yesNo, Rule::YesNo, 19)),
    row({"    Zaehnezahl Rektaszensions-Zahnrad: ", "    Teeth count of RA worm wheel: "},
        number(4, both("\n\n"), Rule::Plain, 32)),
    row({"    PEC-Korrekturen in Deklination: ", "    Declination PEC Corrections: "}, choice(yesNo, Rule::YesNo, 33)),
    row({"    Timer-Funktion: ", "    Timer Function: "}, choice(yesNo, Rule::YesNo, 34)),
    row({"    Belichtungszeit: ", "    Exposure Time: "}, number(4, {" Minuten\n\n", " Minutes\n\n"}, Rule::Plain, 35)),
    row({"    Sprache:   ", "    Language: "}, choice(languages, Rule::Language, 54)),
    row({"    Tastenbelegung:  ", "    Key assignment:  "}, choice(layouts, Rule::KeyLayout, 42)),
    row({"    Geschwindigkeits-Stufen:\n", "    Speed Rates:\n"}),
    row({"    Stufe 1: ", "    Rate 1: "}, number(6, both("x\n"), Rule::Rate, 14)),
    row({"    Stufe 2: ", "    Rate 2: "}, number(6, both("x\n"), Rule::Rate, 15)),
    row({"    Stufe 3: ", "    Rate 3: "}, number(6, both("x\n"), Rule::Rate, 16)),
    row({"    Stufe 4: ", "    Rate 4: "}, number(6, both("x\n"), Rule::Rate, 17)),
    row({"    Stufe 5: ", "    Rate 5: "}, number(6, both("x\n"), Rule::Rate, 18)),
};

// --- Writing -----------------------------------------------------------------

// Every "\n" of the tables goes out as CR LF.
bool writeText(TextSink& sink, const char* text, size_t length) {
    // Sends the run before each "\n", then CR LF in its place. "mA\n\n" goes out as "mA", CR LF,
    // an empty run, CR LF and a last empty run; sinkWrite accepts empty runs without calling the
    // sink's function.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            sinkWrite(sink, text + start, i - start);
            sinkWrite(sink, "\r\n", 2);
            start = i + 1;
        }
    }
    // The results inside the loop can be dropped because sinkWrite refuses everything after a
    // failure, so this last call returns false for an earlier one too.
    return sinkWrite(sink, text + start, length - start);
}

bool writeText(TextSink& sink, const char* text) {
    return writeText(sink, text, std::strlen(text));
}

// The number of an item: a whole number, or hundredths for the rules shown
// with two decimals, so that the decimals come out exact.
int64_t itemNumber(Rule rule, int32_t v) {
    // Widened to 64 bits before multiplying, since a large 32-bit slot value times 10 would
    // overflow. A Current of 80 becomes 800.
    switch (rule) {
    case Rule::Current:
        return int64_t{v} * 10;
    case Rule::FullSteps:
        return int64_t{v} * 4;
    case Rule::Rate:
        // One step of 0.05 is 5 hundredths: a value of 80 gives 400, shown as "4.00". Time needs
        // no factor, as its unit already is a hundredth, so 50 is shown as "0.50".
        return int64_t{v} * 5;
    default:
        return v;
    }
}

bool inHundredths(Rule rule) {
    // Must name the same rules for which itemNumber returns hundredths; otherwise the number would
    // be shown a hundred times too large or too small.
    return rule == Rule::Time || rule == Rule::Rate;
}

size_t choiceIndex(Rule rule, int32_t v) {
    switch (rule) {
    case Rule::Waveform:
        // Negative and large values fall to the last choice, so the index stays within the three
        // texts whatever the slot holds.
        return v == 0 ? 0 : v == 1 ? 1 : 2;
    case Rule::KeyLayout:
        // The unsigned cast keeps the two lowest bits of a negative value as well: -1 gives 3, and
        // 6 gives 2.
        return static_cast<uint32_t>(v) & 3u;
    default:
        return v == 0 ? 0 : 1;
    }
}

// Renders `number` as "%d", or as "%.2f" of `number` hundredths.
void renderNumber(char (&digits)[32], int64_t number, bool hundredths) {
    if (!hundredths) {
        std::snprintf(digits, sizeof digits, "%" PRId64, number);
        return;
    }
    // The magnitude is formed in unsigned arithmetic, where even the lowest int64_t can be
    // negated. The sign is printed apart from it because the whole part may be 0: -5 becomes
    // "-0.05", whose minus would be lost by dividing the signed number.
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    std::snprintf(digits, sizeof digits, "%s%" PRIu64 ".%02" PRIu64, number < 0 ? "-" : "", magnitude / 100,
                  magnitude % 100);
}

bool writeNumber(TextSink& sink, const Item& item, int32_t v, ReportLanguage language) {
    char digits[32];
    renderNumber(digits, itemNumber(item.rule, v), inHundredths(item.rule));
    // 800 in a width of 4 gets one blank. 12345 gives a pad of -1, so the loop does not run and
    // the number is written in full.
    for (int pad = item.width - static_cast<int>(std::strlen(digits)); pad > 0; --pad) {
        sinkWrite(sink, " ", 1);
    }
    sinkWriteText(sink, digits);
    // Needs a text in item.after, which number() supplies. Items built by choice() have none
    // there, but writeItem sends them another way.
    return writeText(sink, in(item.after, language));
}

bool writeItem(TextSink& sink, const Item& item, int32_t v, ReportLanguage language) {
    if (item.choices != nullptr) {
        return writeText(sink, in(item.choices[choiceIndex(item.rule, v)], language));
    }
    return writeNumber(sink, item, v, language);
}

const char* labelOf(const Row& row, ReportLanguage language, ReportForm form) {
    // In the DOS form this is null for most rows, and also for a row that replaces the label in
    // one language only, such as the German "Strom bei grosser Drehzahl".
    const char* dosLabel = in(row.dosLabel, language);
    return form == ReportForm::Dos && dosLabel != nullptr ? dosLabel : in(row.label, language);
}

bool writeRow(TextSink& sink, const Row& row, const ReportValues& values, ReportLanguage language, ReportForm form) {
    writeText(sink, labelOf(row, language, form));
    for (const Item& item : row.values) {
        // Skips the unused values. Their address is 0, so without this test slot 0 would be
        // printed in rows that show no value.
        if (item.rule != Rule::None) {
            writeItem(sink, item, values.values[item.address], language);
        }
    }
    if (form == ReportForm::Dos && row.dosExtraLineEnd) {
        writeText(sink, "\n");
    }
    // Covers all writes of the row, whose own results are not looked at, because the flag stays
    // set once a write has failed.
    return !sink.failed;
}

// One body for both buffer types, which need only offer getValue(address). Copying into
// ReportValues lets the rest of the report code work without knowing which buffer the values came
// from.
template <typename Buffer>
ReportValues valuesOf(const Buffer& buffer) {
    ReportValues values{};
    for (int address = 0; address < slotCount; ++address) {
        values.values[address] = static_cast<int32_t>(buffer.getValue(address));
    }
    return values;
}

// A sink into a fixed text that keeps what fits and stays NUL-terminated.
struct FixedText {
    char* text;
    size_t size;
    // Characters stored so far, without the NUL. It stays below size, which must be at least 1.
    size_t used;
};

bool writeFixedText(void* context, const char* bytes, size_t count) {
    FixedText& fixed = *static_cast<FixedText*>(context);
    // Stops with one byte left for the NUL, so a 96-byte text keeps at most 95 characters.
    for (size_t i = 0; i < count && fixed.used + 1 < fixed.size; ++i) {
        fixed.text[fixed.used++] = bytes[i];
    }
    fixed.text[fixed.used] = '\0';
    // Reports success even when the text was cut, so that the sink does not count as failed.
    return true;
}

const Item* itemOf(int address) {
    for (const Row& row : reportRows) {
        for (const Item& item : row.values) {
            // The rule is tested first because empty items carry address 0. The heading rows at
            // the top of the table would otherwise match slot 0 before its real row is reached.
            if (item.rule != Rule::None && item.address == address) {
                return &item;
            }
        }
    }
    return nullptr;
}

// Drops the blanks and line ends around the text, in place.
void trimText(char* text) {
    size_t length = std::strlen(text);
    // The carriage returns are here because writeText has already turned the table's "\n" into CR
    // LF.
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';
    }
    size_t start = std::strspn(text, " ");
    // memmove because source and target overlap; the extra byte carries the NUL along. " 80Hz",
    // left after the line ends are cut, becomes "80Hz". A text of nothing but blanks is already
    // empty here, so start is 0.
    std::memmove(text, text + start, length - start + 1);
}

}  // namespace

const char* reportLanguageCode(ReportLanguage language) {
    for (const LanguageCode& entry : languageCodes) {
        if (entry.language == language) {
            return entry.code;
        }
    }
    // Reached only for a value that has no entry in the table, such as an integer cast to the
    // enum.
    return "";
}

bool parseReportLanguage(const char* code, ReportLanguage* language) {
    for (const LanguageCode& entry : languageCodes) {
        // An exact comparison: "DE" is not accepted for "de".
        if (std::strcmp(entry.code, code) == 0) {
            *language = entry.language;
            return true;
        }
    }
    return false;
}

bool reportSlotText(int address, int32_t value, char* text, size_t size) {
    // With no room even for a NUL, text must not be touched. From here on each return of false
    // leaves the empty text set below.
    if (size == 0) {
        return false;
    }
    text[0] = '\0';
    const Item* item = itemOf(address);
    if (item == nullptr) {
        return false;
    }
    char whole[96];
    FixedText fixed{whole, sizeof whole, 0};
    TextSink sink{&fixed, writeFixedText, false};
    // Only the value and the unit after it, not the row's label.
    writeItem(sink, *item, value, ReportLanguage::English);
    trimText(whole);
    // Added before the comparison with the bare number. A value of 0 is also 0 full steps, and
    // without the unit it would be taken for a bare number and dropped. 200 gives "800 full
    // steps".
    if (item->rule == Rule::FullSteps) {
        // strncat takes the number of characters it may add, not counting the NUL, hence the 1
        // subtracted.
        std::strncat(whole, " full steps", sizeof whole - std::strlen(whole) - 1);
    }
    char bare[16];
    std::snprintf(bare, sizeof bare, "%d", int(value));
    // True for Plain values without a unit, such as the gear ratio in slot 2: 144 is rendered as
    // "144". Slot 35 follows the same rule but has a unit, so 30 gives "30 Minutes" and is kept.
    if (std::strcmp(whole, bare) == 0) {
        return false;  // a bare number says nothing the value does not
    }
    // Cuts the text to the caller's size and still ends it with a NUL; the result is true even
    // then.
    std::snprintf(text, size, "%s", whole);
    return true;
}

int reportChoiceCount(int address) {
    const Item* item = itemOf(address);
    // The key layout is a field of bits, of which the report shows only the
    // two lowest; the others are the controller's own.
    return item == nullptr || item->rule == Rule::KeyLayout ? 0 : item->choiceCount;
}

ReportValues reportValuesOf(const ConsoleBuffer& buffer) {
    return valuesOf(buffer);
}
ReportValues reportValuesOf(const DosBuffer& buffer) {
    return valuesOf(buffer);
}

bool writeSettingReport(TextSink& sink, const ReportValues& values, ReportLanguage language, ReportForm form) {
    bool written = true;
    for (const Row& row : reportRows) {
        // After the first failed row the remaining ones are skipped, as nothing more would reach
        // the sink.
        written = written && writeRow(sink, row, values, language, form);
    }
    if (written && form == ReportForm::Dos) {
        // Sent directly rather than through writeText, as it holds no line end to convert, and
        // only once all rows are out.
        sinkWrite(sink, "\f", 1);  // the DOS form ends with a form feed and no line end
    }
    return !sink.failed;
}

FileStatus saveSettingReport(const char* path, const ReportValues& values, ReportLanguage language, ReportForm form) {
    // The lambda drops the returned bool; a failed write remains recorded in the sink's failed
    // flag.
    return writeWholeFile(path, [&](TextSink& sink) { writeSettingReport(sink, values, language, form); });
}

}  // namespace core
