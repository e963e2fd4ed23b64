#include "core/setting_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// How a slot value becomes what the report shows.
enum class Rule {
    None,       // a literal, no value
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

// One piece of a row: a literal (Rule::None); a number right-aligned in
// `width` characters (a wider one pushes the rest along), then `text`; or the
// choice of `choices` that the value selects.
struct Item {
    const char* text;
    Rule rule;
    int address;
    const char* const* choices;
    int width;
};

// The items of one row. In the nvservice-dos form `dosText`, where given,
// stands in place of the first item, and `dosExtraLineEnd` adds an empty line.
struct Row {
    Item items[3];
    const char* dosText;
    bool dosExtraLineEnd;
};

constexpr Item literal(const char* text) { return Item{text, Rule::None, 0, nullptr, 0}; }
constexpr Item number(int width, const char* after, Rule rule, int address) {
    return Item{after, rule, address, nullptr, width};
}
constexpr Item choice(const char* const* texts, Rule rule, int address) {
    return Item{nullptr, rule, address, texts, 0};
}

constexpr Row row(Item first, Item second = Item{}, Item third = Item{}) {
    return Row{{first, second, third}, nullptr, false};
}
// A two-column row: the 40-character label, motor 1's number, motor 2's number.
constexpr Row pair(const char* label, int width, const char* leftAfter, const char* rightAfter, Rule rule, int left,
                   int right) {
    return row(literal(label), number(width, leftAfter, rule, left), number(width, rightAfter, rule, right));
}
constexpr Row choicePair(const char* label, Rule rule, const char* const* leftTexts, int left,
                         const char* const* rightTexts, int right) {
    return row(literal(label), choice(leftTexts, rule, left), choice(rightTexts, rule, right));
}
constexpr Row withDosText(Row base, const char* dosText) {
    base.dosText = dosText;
    return base;
}
constexpr Row withDosEmptyLine(Row base) {
    base.dosExtraLineEnd = true;
    return base;
}

// --- German ------------------------------------------------------------------

const char* const germanWaveLeft[] = {"Mikroschritt        ", "Halbschritt         ", "Vollschritt         "};
const char* const germanWaveRight[] = {"Mikroschritt        \n\n", "Halbschritt         \n\n",
                                       "Vollschritt         \n\n"};
const char* const germanDirectionLeft[] = {"links               ", "rechts              "};
const char* const germanDirectionRight[] = {"links\n\n", "rechts\n\n"};
const char* const germanYesNo[] = {"nein\n\n", "ja\n\n"};
const char* const germanLanguage[] = {"deutsch\n\n", "englisch\n\n"};
const char* const germanLayouts[] = {
    "oben: Nord  unten: Sued  links: Ost  rechts: West\n\n",
    "oben: Nord  unten: Sued  links: West  rechts: Ost\n\n",
    "oben: Sued  unten: Nord  links: Ost  rechts: West\n\n",
    "oben: Sued  unten: Nord  links: West  rechts: Ost\n\n",
};

const Row germanRows[] = {
    row(literal("    Ihre Fernrohr-Steuerung KT7 ist im Lieferzustand wie folgt eingestellt:\n\n")),
    withDosEmptyLine(withDosText(
        row(literal("    (Sie koennen alle Einstellungen Ihren Wuenschen entsprechend veraendern) \n\n")),
        "    (Sie k\x94" "nnen alle Einstellungen Ihren Wuenschen entsprechend veraendern) \n\n")),
    row(literal("                                    Motor 1             Motor 2  \n")),
    row(literal("                                    Rektaszension       Deklination\n\n")),
    pair("    Strom bei kleiner Drehzahl:         ", 4, "mA              ", "mA\n\n", Rule::Current, 46, 47),
    pair("    Strom bei grosser Drehzahl:         ", 4, "mA              ", "mA\n\n", Rule::Current, 6, 7),
    row(literal("    Bei dieser Frequenz wird der        \n")),
    pair("    Strom umgeschaltet (Freq1):         ", 3, "Hz               ", "Hz\n\n", Rule::Frequency, 55, 56),
    row(literal("    Oberhalb dieser Frequenz wird       \n")),
    row(literal("    der Stromregler in den schnellen    \n")),
    pair("    Modus umgeschaltet (Freq2):         ", 3, "Hz               ", "Hz\n\n", Rule::Frequency, 8, 9),
    pair("    Vollschritte pro Umdrehung:         ", 4, "                ", "\n\n", Rule::FullSteps, 0, 1),
    pair("    Getriebe-Untersetzung:              ", 5, "               ", "\n\n", Rule::Plain, 2, 3),
    choicePair("    Kurvenform:                         ", Rule::Waveform, germanWaveLeft, 51, germanWaveRight, 52),
    pair("    Beschleunigung:                     ", 3, "                 ", "\n\n", Rule::Plain, 12, 13),
    pair("    Getriebespiel-Ausgleichszeit:       ", 4, "sec             ", "sec\n\n", Rule::Time, 4, 5),
    row(literal("    Mit dieser Frequenz wird            \n")),
    row(literal("    der Getriebespiel-Ausgleich         \n")),
    pair("    durchgefuehrt (Freq3):              ", 3, "Hz               ", "Hz\n\n", Rule::Frequency, 27, 28),
    choicePair("    Drehrichtung:                       ", Rule::Direction, germanDirectionLeft, 10,
               germanDirectionRight, 11),
    pair("    Winkelencoder-Aufloesung:           ", 5, "               ", "\n\n", Rule::Plain, 23, 24),
    choicePair("    Winkelencoder-Drehrichtung:         ", Rule::Direction, germanDirectionLeft, 25,
               germanDirectionRight, 26),
    row(literal("    Winkelencoder vorhanden: "), choice(germanYesNo, Rule::YesNo, 19)),
    row(literal("    Zaehnezahl Rektaszensions-Zahnrad: "), number(4, "\n\n", Rule::Plain, 32)),
    row(literal("    PEC-Korrekturen in Deklination: "), choice(germanYesNo, Rule::YesNo, 33)),
    row(literal("    Timer-Funktion: "), choice(germanYesNo, Rule::YesNo, 34)),
    row(literal("    Belichtungszeit: "), number(4, " Minuten\n\n", Rule::Plain, 35)),
    row(literal("    Sprache:   "), choice(germanLanguage, Rule::Language, 54)),
    row(literal("    Tastenbelegung:  "), choice(germanLayouts, Rule::KeyLayout, 42)),
    row(literal("    Geschwindigkeits-Stufen:\n")),
    row(literal("    Stufe 1: "), number(6, "x\n", Rule::Rate, 14)),
    row(literal("    Stufe 2: "), number(6, "x\n", Rule::Rate, 15)),
    row(literal("    Stufe 3: "), number(6, "x\n", Rule::Rate, 16)),
    row(literal("    Stufe 4: "), number(6, "x\n", Rule::Rate, 17)),
    row(literal("    Stufe 5: "), number(6, "x\n", Rule::Rate, 18)),
};

// --- English -----------------------------------------------------------------

const char* const englishWaveLeft[] = {"Microstep           ", "Half Step           ", "Full Step           "};
const char* const englishWaveRight[] = {"Microstep           \n\n", "Half Step           \n\n",
                                        "Full Step           \n\n"};
const char* const englishDirectionLeft[] = {"left                ", "right               "};
const char* const englishTurnRight[] = {"left \n\n", "right \n\n"};
const char* const englishEncoderRight[] = {"left\n\n", "right\n\n"};
const char* const englishYesNo[] = {"no\n\n", "yes\n\n"};
const char* const englishLanguage[] = {"German\n\n", "English\n\n"};
const char* const englishLayouts[] = {
    "top: north  below: south  left: east  right: west\n\n",
    "top: north  below: south  left: west  right: east\n\n",
    "top: south  below: north  left: east  right: west\n\n",
    "top: south  below: north  left: west  right: east\n\n",
};

const Row englishRows[] = {
    row(literal("    The Factory Setting of your KT7 Telescope Drive Unit is as follows:\n\n")),
    withDosEmptyLine(row(literal("    (You can change all settings according to your requirements) \n\n"))),
    row(literal("                                       Motor 1             Motor 2  \n")),
    row(literal("                                       Right Ascension     Declination\n\n")),
    row(literal("    Low Coil Current                    \n")),
    pair("    (for low speed):                    ", 4, "mA              ", "mA\n\n", Rule::Current, 46, 47),
    // The console form carries one blank more here than every other label.
    withDosText(row(literal("    High Coil Current                    \n")),
                "    High Coil Current                   \n"),
    pair("    (for high speed):                   ", 4, "mA              ", "mA\n\n", Rule::Current, 6, 7),
    row(literal("    The coil current is switched        \n")),
    row(literal("    from low to high at this            \n")),
    pair("    frequency (Freq1):                  ", 3, "Hz               ", "Hz\n\n", Rule::Frequency, 55, 56),
    row(literal("    The current regulator is            \n")),
    row(literal("    switched into the faster mode       \n")),
    pair("    at this frequency (Freq2):          ", 3, "Hz               ", "Hz\n\n", Rule::Frequency, 8, 9),
    pair("    Full Steps per Motor Revolution:    ", 4, "                ", "\n\n", Rule::FullSteps, 0, 1),
    pair("    Gear reduction ratio:               ", 5, "               ", "\n\n", Rule::Plain, 2, 3),
    choicePair("    Current Waveform:                   ", Rule::Waveform, englishWaveLeft, 51, englishWaveRight,
               52),
    pair("    Acceleration:                       ", 3, "                 ", "\n\n", Rule::Plain, 12, 13),
    pair("    Gear clearance time:                ", 4, "sec             ", "sec\n\n", Rule::Time, 4, 5),
    row(literal("    This frequency is used for gear     \n")),
    pair("    clearance compensation (Freq3):     ", 3, "Hz               ", "Hz\n\n", Rule::Frequency, 27, 28),
    choicePair("    Turn Direction:                     ", Rule::Direction, englishDirectionLeft, 10, englishTurnRight,
               11),
    pair("    Encoder Resolution:                 ", 5, "               ", "\n\n", Rule::Plain, 23, 24),
    choicePair("    Encoder Direction:                  ", Rule::Direction, englishDirectionLeft, 25,
               englishEncoderRight, 26),
    row(literal("    Encoders available: "), choice(englishYesNo, Rule::YesNo, 19)),
    row(literal("    Teeth count of RA worm wheel: "), number(4, "\n\n", Rule::Plain, 32)),
    row(literal("    Declination PEC Corrections: "), choice(englishYesNo, Rule::YesNo, 33)),
    row(literal("    Timer Function: "), choice(englishYesNo, Rule::YesNo, 34)),
    row(literal("    Exposure Time: "), number(4, " Minutes\n\n", Rule::Plain, 35)),
    row(literal("    Language: "), choice(englishLanguage, Rule::Language, 54)),
    row(literal("    Key assignment:  "), choice(englishLayouts, Rule::KeyLayout, 42)),
    row(literal("    Speed Rates:\n")),
    row(literal("    Rate 1: "), number(6, "x\n", Rule::Rate, 14)),
    row(literal("    Rate 2: "), number(6, "x\n", Rule::Rate, 15)),
    row(literal("    Rate 3: "), number(6, "x\n", Rule::Rate, 16)),
    row(literal("    Rate 4: "), number(6, "x\n", Rule::Rate, 17)),
    row(literal("    Rate 5: "), number(6, "x\n", Rule::Rate, 18)),
};

// --- Writing -----------------------------------------------------------------

// Every "\n" of the tables goes out as CR LF.
bool writeText(TextSink& sink, const char* text, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            sinkWrite(sink, text + start, i - start);
            sinkWrite(sink, "\r\n", 2);
            start = i + 1;
        }
    }
    return sinkWrite(sink, text + start, length - start);
}

bool writeText(TextSink& sink, const char* text) { return writeText(sink, text, std::strlen(text)); }

// The number of an item: a whole number, or hundredths for the rules shown
// with two decimals, so that the decimals come out exact.
int64_t itemNumber(Rule rule, int32_t v) {
    switch (rule) {
        case Rule::Current: return int64_t{v} * 10;
        case Rule::FullSteps: return int64_t{v} * 4;
        case Rule::Rate: return int64_t{v} * 5;
        default: return v;
    }
}

bool inHundredths(Rule rule) { return rule == Rule::Time || rule == Rule::Rate; }

size_t choiceIndex(Rule rule, int32_t v) {
    switch (rule) {
        case Rule::Waveform: return v == 0 ? 0 : v == 1 ? 1 : 2;
        case Rule::KeyLayout: return static_cast<uint32_t>(v) & 3u;
        default: return v == 0 ? 0 : 1;
    }
}

// Renders `number` as "%d", or as "%.2f" of `number` hundredths.
void renderNumber(char (&digits)[32], int64_t number, bool hundredths) {
    if (!hundredths) {
        std::snprintf(digits, sizeof digits, "%" PRId64, number);
        return;
    }
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    std::snprintf(digits, sizeof digits, "%s%" PRIu64 ".%02" PRIu64, number < 0 ? "-" : "", magnitude / 100,
                  magnitude % 100);
}

bool writeNumber(TextSink& sink, const Item& item, int32_t v) {
    char digits[32];
    renderNumber(digits, itemNumber(item.rule, v), inHundredths(item.rule));
    for (int pad = item.width - static_cast<int>(std::strlen(digits)); pad > 0; --pad) {
        sinkWrite(sink, " ", 1);
    }
    sinkWriteText(sink, digits);
    return writeText(sink, item.text);
}

bool writeItem(TextSink& sink, const Item& item, const char* text, const ReportValues& values) {
    if (item.rule == Rule::None) {
        return writeText(sink, text);
    }
    int32_t v = values.values[item.address];
    if (item.choices != nullptr) {
        return writeText(sink, item.choices[choiceIndex(item.rule, v)]);
    }
    return writeNumber(sink, item, v);
}

bool writeRow(TextSink& sink, const Row& row, const ReportValues& values, ReportForm form) {
    bool dos = form == ReportForm::Dos;
    for (size_t i = 0; i < 3; ++i) {
        const Item& item = row.items[i];
        if (item.text == nullptr && item.choices == nullptr) {
            break;
        }
        const char* text = (i == 0 && dos && row.dosText != nullptr) ? row.dosText : item.text;
        writeItem(sink, item, text, values);
    }
    if (dos && row.dosExtraLineEnd) {
        writeText(sink, "\n");
    }
    return !sink.failed;
}

template <size_t rowCount>
bool writeRows(TextSink& sink, const Row (&rows)[rowCount], const ReportValues& values, ReportForm form) {
    for (const Row& row : rows) {
        if (!writeRow(sink, row, values, form)) {
            return false;
        }
    }
    return true;
}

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
    size_t used;
};

bool writeFixedText(void* context, const char* bytes, size_t count) {
    FixedText& fixed = *static_cast<FixedText*>(context);
    for (size_t i = 0; i < count && fixed.used + 1 < fixed.size; ++i) {
        fixed.text[fixed.used++] = bytes[i];
    }
    fixed.text[fixed.used] = '\0';
    return true;
}

const Item* englishItemOf(int address) {
    for (const Row& row : englishRows) {
        for (const Item& item : row.items) {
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
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';
    }
    size_t start = std::strspn(text, " ");
    std::memmove(text, text + start, length - start + 1);
}

}  // namespace

bool reportSlotText(int address, int32_t value, char* text, size_t size) {
    if (size == 0) {
        return false;
    }
    text[0] = '\0';
    const Item* item = englishItemOf(address);
    if (item == nullptr) {
        return false;
    }
    char whole[96];
    FixedText fixed{whole, sizeof whole, 0};
    TextSink sink{&fixed, writeFixedText, false};
    if (item->choices != nullptr) {
        writeText(sink, item->choices[choiceIndex(item->rule, value)]);
    } else {
        // Only the number and the unit after it, not the row's label.
        writeNumber(sink, *item, value);
    }
    trimText(whole);
    if (item->rule == Rule::FullSteps) {
        std::strncat(whole, " full steps", sizeof whole - std::strlen(whole) - 1);
    }
    char bare[16];
    std::snprintf(bare, sizeof bare, "%d", int(value));
    if (std::strcmp(whole, bare) == 0) {
        return false;  // a bare number says nothing the value does not
    }
    std::snprintf(text, size, "%s", whole);
    return true;
}

ReportValues reportValuesOf(const ConsoleBuffer& buffer) { return valuesOf(buffer); }
ReportValues reportValuesOf(const DosBuffer& buffer) { return valuesOf(buffer); }

bool writeSettingReport(TextSink& sink, const ReportValues& values, ReportLanguage language, ReportForm form) {
    bool written = language == ReportLanguage::German ? writeRows(sink, germanRows, values, form)
                                                       : writeRows(sink, englishRows, values, form);
    if (written && form == ReportForm::Dos) {
        sinkWrite(sink, "\f", 1);  // the DOS form ends with a form feed and no line end
    }
    return !sink.failed;
}

FileStatus saveSettingReport(const char* path, const ReportValues& values, ReportLanguage language, ReportForm form) {
    return writeWholeFile(path, [&](TextSink& sink) { writeSettingReport(sink, values, language, form); });
}
