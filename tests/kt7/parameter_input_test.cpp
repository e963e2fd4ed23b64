// What kt7 takes from a technician before anything is sent: parameter files
// only whole and in their form, values only where the slot takes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/parameter_file.h"
#include "core/setting_report.h"
#include "core/slot_catalogue.h"
#include "kt7/files.h"
#include "kt7/slot_values.h"

using namespace core;
using namespace kt7;

namespace {

ConsoleBuffer sampleValues() {
    ConsoleBuffer values;
    for (int address = 0; address < slotCount; ++address) {
        values.setValue(address, address * 10);
    }
    values.setValue(6, 80);
    values.setValue(10, 1);
    values.setValue(51, 2);
    return values;
}

// The context is the string that dosEditionFile puts into its sink. Bytes are taken by their count
// and not up to a NUL, and true tells the writer to go on, as there is no failure to report here.
bool appendText(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

// Goes through a catalogue filled with the DOS edition instead of parameterFileText. The accepted
// cases read the result under the Console rules, so the reader has to know the names of that
// edition too.
std::string dosEditionFile(const ConsoleBuffer& values) {
    SlotCatalogue dos;
    fillCatalogue(dos, CatalogueEdition::Dos);
    std::string text;
    TextSink sink{&text, appendText, false};
    writeParameterFileText(sink, values, dos);
    return text;
}

// Each line keeps its own line end, so "a\r\nb\r\n" gives "a\r\n" and "b\r\n", and joined()
// restores the same bytes.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        // The text has to end with a line feed: without one, find gives npos, end + 1 wraps to 0
        // and the loop would start over from the beginning.
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// Puts nothing between the lines, since they bring their own ends. An edit may therefore insert
// one element that holds two line ends, as the case with empty lines under the DOS rules does.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    return text;
}

// The sample file with its line `number` (from 1) replaced.
std::string withLine(int number, const std::string& line) {
    // The new line has to bring its own "\r\n", or it would run into the next one and change the
    // line count as well.
    std::vector<std::string> lines = linesOf(parameterFileText(sampleValues()));
    lines[size_t(number - 1)] = line;
    return joined(lines);
}

// For edits that change how many lines there are, which withLine cannot do. The edit gets the
// lines by reference and may insert, drop or overwrite them.
std::string edited(const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> lines = linesOf(parameterFileText(sampleValues()));
    edit(lines);
    return joined(lines);
}

// The search goes on behind the text just put in, so a replacement that contains the searched text
// is not replaced again. With " \r\n" to "\r\n" a line therefore loses one trailing blank, not all
// of them. The searched text must not be empty.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Kt7ParameterFile, RefusesWhatIsNotAWholeParameterFileAndSaysWhereAndWhy) {
    // A line of 0 means that the file as a whole is refused, for its count of lines; otherwise it
    // is the line the message names. The bytes with a NUL are given with their length (58 and 14),
    // as a plain literal would end at the NUL. Their literals are split so that the next character
    // is not taken into the escape: "\0" followed by "3" would be one octal escape.
    const struct {
        const char* label;
        std::string bytes;
        FileRules rules;
        std::string problem;
        int line;
    } cases[] = {
        {"two lines of text", "hello\nworld\n", FileRules::Console, "not a parameter file: 2 lines", 0},
        {"nothing", "", FileRules::Console, "not a parameter file: 0 lines", 0},
        {"63 lines", edited([](auto& lines) { lines.pop_back(); }), FileRules::Console,
         "not a parameter file: 63 lines", 0},
        {"65 lines", edited([](auto& lines) { lines.push_back(lines.back()); }), FileRules::Console,
         "not a parameter file: 65 lines", 0},
        {"an empty line among them", edited([](auto& lines) { lines.insert(lines.begin() + 5, "\r\n"); }),
         FileRules::Console, "not a parameter file: 65 lines", 0},
        {"a report", settingReportText(sampleValues(), ReportLanguage::German, ReportForm::Console), FileRules::Console,
         "not a parameter file: 58 lines", 0},
        {"a line without its value", withLine(3, "         2  Motor1: Getriebeuntersetzung\r\n"), FileRules::Console,
         "line 3: no value", 3},
        {"a line of words", withLine(3, "hello\r\n"), FileRules::Console, "line 3: no value", 3},
        {"another address", withLine(7, "   80    9  Motor2: Stromregler-Umschaltfrequenz in Hz\r\n"),
         FileRules::Console, "line 7 holds address 9", 7},
        {"no address", withLine(7, "   80\r\n"), FileRules::Console, "line 7: no address", 7},
        {"an address of words", withLine(7, "   80  six  Motor1: Strom * 10mA (fuer hohe Drehzahl)\r\n"),
         FileRules::Console, "line 7: no address", 7},
        {"another name", withLine(7, "   80    6  Motor1: Strom\r\n"), FileRules::Console,
         "line 7: the name is not the one of slot 6", 7},
        {"no name where the slot has one", withLine(7, "   80    6\r\n"), FileRules::Console,
         "line 7: the name is not the one of slot 6", 7},
        {"a value with letters", withLine(5, "  12ab    4  Motor1: Getriebespiel-Ausgleichszeit * 10ms\r\n"),
         FileRules::Console, "line 5: 12ab is no whole number", 5},
        {"a fraction", withLine(5, "   1.5    4  Motor1: Getriebespiel-Ausgleichszeit * 10ms\r\n"), FileRules::Console,
         "line 5: 1.5 is no whole number", 5},
        {"hex without the DOS rules", withLine(5, "  $FF    4  Motor1: Getriebespiel-Ausgleichszeit * 10ms\r\n"),
         FileRules::Console, "line 5: $FF is no whole number", 5},
        // A control byte is shown as an escape: a NUL must not end the message.
        {"a NUL in a value",
         withLine(5, std::string("  12\0"
                                 "3    4  Motor1: Getriebespiel-Ausgleichszeit * 10ms\r\n",
                                 58)),
         FileRules::Console, "line 5: 12\\x003 is no whole number", 5},
        {"a value beyond 32 bits", withLine(5, "99999999999    4  Motor1: Getriebespiel-Ausgleichszeit * 10ms\r\n"),
         FileRules::Console, "line 5: 99999999999 is too large for a slot", 5},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\n\xff\xfe\n",
                     14),
         FileRules::Console, "not a parameter file: 2 lines", 0},
        {"a value the DOS reader refuses", withLine(7, "70000    6  Motor1: Strom * 10mA (fuer hohe Drehzahl)\r\n"),
         FileRules::Dos, "line 7: 70000 is outside 0 to 65535 (DOS rules)", 7},
        {"-1 with the DOS rules", withLine(7, "   -1    6  Motor1: Strom * 10mA (fuer hohe Drehzahl)\r\n"),
         FileRules::Dos, "line 7: -1 is outside 0 to 65535 (DOS rules)", 7},
        {"lone CR line ends without the DOS rules", replaced(parameterFileText(sampleValues()), "\r\n", "\r"),
         FileRules::Console, "not a parameter file: 1 line", 0},
        {"a line past a DOS empty line keeps its number", edited([](auto& lines) {
             lines.insert(lines.begin(), "\r\n");
             lines[7] = "   80    9  Motor1: Strom * 10mA (fuer hohe Drehzahl)\r\n";
         }),
         FileRules::Dos, "line 8 holds address 9", 8},
    };
    for (const auto& c : cases) {
        FileRead file = readParameterText(c.bytes, c.rules);
        EXPECT_FALSE(file.ok) << c.label;
        EXPECT_EQ(c.problem, file.problem) << c.label;
        EXPECT_EQ(c.line, file.line) << c.label;
    }
}

TEST(Kt7ParameterFile, TakesEveryFormEitherProgramWritesOrAnEditorKeeps) {
    // The expected buffer for "   800", which takes six columns where "   80" takes five. A reader
    // that cut at the column would give 80 and fail the comparison.
    ConsoleBuffer wide = sampleValues();
    wide.setValue(6, 800);
    ConsoleBuffer negative = sampleValues();
    // The Console rules take -1 back as it was written, while the DOS rules refuse it in the test
    // above.
    negative.setValue(20, -1);
    const std::string plain = parameterFileText(sampleValues());
    const struct {
        const char* label;
        std::string bytes;
        FileRules rules;
        ConsoleBuffer values;
    } cases[] = {
        {"kt7's and nvservice's file", plain, FileRules::Console, sampleValues()},
        {"nvservice-dos's names", dosEditionFile(sampleValues()), FileRules::Console, sampleValues()},
        {"LF line ends", replaced(plain, "\r\n", "\n"), FileRules::Console, sampleValues()},
        {"no line end after the last line", plain.substr(0, plain.size() - 2), FileRules::Console, sampleValues()},
        {"trailing blanks dropped by an editor", replaced(plain, " \r\n", "\r\n"), FileRules::Console, sampleValues()},
        {"empty lines after the last", plain + "\r\n\r\n", FileRules::Console, sampleValues()},
        {"a closing Ctrl-Z", plain + "\x1a", FileRules::Console, sampleValues()},
        {"a value wider than its column is read whole",
         withLine(7, "   800    6  Motor1: Strom * 10mA (fuer hohe Drehzahl)\r\n"), FileRules::Console, wide},
        {"-1 of a failed read", parameterFileText(negative), FileRules::Console, negative},
        {"the DOS rules: the same file", plain, FileRules::Dos, sampleValues()},
        {"the DOS rules: hex", withLine(11, "   $1   10  Motor1: Drehrichtung\r\n"), FileRules::Dos, sampleValues()},
        {"the DOS rules: lone CR line ends", replaced(plain, "\r\n", "\r"), FileRules::Dos, sampleValues()},
        {"the DOS rules: empty lines anywhere",
         edited([](auto& lines) { lines.insert(lines.begin() + 3, "\r\n  \r\n"); }), FileRules::Dos, sampleValues()},
    };
    for (const auto& c : cases) {
        FileRead file = readParameterText(c.bytes, c.rules);
        // Stops the test at the first refused case, because the values of a refused file say
        // nothing; the reader's message is printed with the label.
        ASSERT_TRUE(file.ok) << c.label << ": " << file.problem;
        for (int address = 0; address < slotCount; ++address) {
            EXPECT_EQ(c.values.getValue(address), file.values.getValue(address)) << c.label << " at " << address;
        }
    }
}

// The three refusals differ in kind: a path that does not exist gets the system's error text,
// while a folder and a device exist and are refused for what they are.
TEST(Kt7ParameterFile, ANamedFileIsReadTheSameWayAndNoRegularFileIsNotOpened) {
    std::string folder = ::testing::TempDir();
    std::string path = folder + "/kt7-strict-input.txt";
    ASSERT_TRUE(saveParameters(path, sampleValues()));
    EXPECT_TRUE(readParameters(path, FileRules::Console).ok);
    FileRead missing = readParameters(folder + "/kt7-no-such-file.txt", FileRules::Console);
    EXPECT_EQ("cannot be opened (No such file or directory)", missing.problem);
    EXPECT_EQ("is no regular file", readParameters(folder, FileRules::Console).problem);
    EXPECT_EQ("is no regular file", readParameters("/dev/null", FileRules::Console).problem);
}

TEST(Kt7SlotValue, TakesAWordAndTheReportsChoicesOnlyAndNamesWhatItTakes) {
    // The value is 64 bits wide so that a case can go past both ends of 0 to 65535. With Raw only
    // that range counts: slot 10 takes 2 but not 70000. With ChoicesOnly a slot with choices names
    // them even for a value outside the range, as slot 26 does for -1.
    const struct {
        int address;
        int64_t value;
        SlotCodes codes;
        const char* reason;  // "" when taken
    } cases[] = {
        {6, 0, SlotCodes::ChoicesOnly, ""},
        {6, 65535, SlotCodes::ChoicesOnly, ""},
        {59, 65535, SlotCodes::ChoicesOnly, ""},
        {6, 65536, SlotCodes::ChoicesOnly,
         "slot 6 (Motor1: Strom * 10mA (fuer hohe Drehzahl)) takes 0 to 65535, not 65536"},
        {6, -5, SlotCodes::ChoicesOnly, "slot 6 (Motor1: Strom * 10mA (fuer hohe Drehzahl)) takes 0 to 65535, not -5"},
        {59, -1, SlotCodes::Raw, "slot 59 takes 0 to 65535, not -1"},
        {10, 1, SlotCodes::ChoicesOnly, ""},
        {10, 2, SlotCodes::ChoicesOnly, "slot 10 (Motor1: Drehrichtung) takes 0 (left) or 1 (right), not 2"},
        {11, 2, SlotCodes::ChoicesOnly, "slot 11 (Motor2: Drehrichtung) takes 0 (left) or 1 (right), not 2"},
        {10, 2, SlotCodes::Raw, ""},
        {10, 70000, SlotCodes::Raw, "slot 10 (Motor1: Drehrichtung) takes 0 to 65535, not 70000"},
        {51, 3, SlotCodes::ChoicesOnly,
         "slot 51 (Motor1: Kurvenform 0: Mikro, 1: Halb, 2: Voll) takes 0 (Microstep), 1 (Half Step) or 2 "
         "(Full Step), not 3"},
        {19, 5, SlotCodes::ChoicesOnly, "slot 19 (Encoder ja/nein) takes 0 (no) or 1 (yes), not 5"},
        {26, -1, SlotCodes::ChoicesOnly, "slot 26 (Motor2: Drehrichtung Encoder) takes 0 (left) or 1 (right), not -1"},
        {54, 2, SlotCodes::ChoicesOnly,
         "slot 54 (Sprache: 0, deutsch, 1, englisch) takes 0 (German) or 1 (English), not 2"},
        {42, 13, SlotCodes::ChoicesOnly, ""},  // bits, not a choice: the report shows only the lowest two
    };
    for (const auto& c : cases) {
        ValueCheck check = checkSlotValue(c.address, c.value, c.codes);
        // An empty reason stands for a value that is taken, so one column gives both the expected
        // answer and the expected text.
        EXPECT_EQ(*c.reason == '\0', check.ok) << c.address << "=" << c.value;
        EXPECT_EQ(c.reason, check.reason) << c.address << "=" << c.value;
    }
}

TEST(Kt7SlotValue, ABufferIsCheckedSlotBySlotFromAddress0) {
    ConsoleBuffer values;
    values.setValue(6, 65535);
    // Address -1 means that no slot was refused. It also shows that the untouched slots of a new
    // buffer pass under ChoicesOnly, which the later checks rely on.
    EXPECT_EQ(-1, checkSlotValues(values, SlotCodes::ChoicesOnly).address);
    values.setValue(52, 7);
    values.setValue(60, 70000);
    // Slots 52 and 60 are both wrong here, and the lower address is the one reported. Under Raw
    // the 7 in slot 52 is an ordinary number, so the check goes on to 60, where 70000 is too large
    // either way.
    EXPECT_EQ(52, checkSlotValues(values, SlotCodes::ChoicesOnly).address);
    BufferCheck raw = checkSlotValues(values, SlotCodes::Raw);
    EXPECT_EQ(60, raw.address);
    EXPECT_EQ("slot 60 takes 0 to 65535, not 70000", raw.check.reason);
}

}  // namespace
