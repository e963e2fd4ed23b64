// kt7's command logic without a controller: the command line, what a write
// sends, the backup's name, the progress text and the JSON strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "kt7/compare.h"
#include "kt7/files.h"
#include "kt7/command_line.h"
#include "kt7/output.h"
#include "kt7/progress.h"
#include "kt7/report_language.h"
#include "kt7/session.h"

using namespace core;
using namespace serial_link;
using namespace kt7;

namespace {

// Splits a line at spaces, the way the tests below spell an argument list. A run of spaces gives
// no empty word, and an empty line gives an empty list, which is how the "no command given" case
// is made. There is no quoting, so a test word can never hold a space itself.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) {
            end = line.size();
        }
        // Two spaces in a row, or a leading one, make end equal start; without this test an empty
        // word would reach the parser as an operand.
        if (end > start) {
            result.push_back(line.substr(start, end - start));
        }
        // After the last word end is line.size(), so start lands one past it and the loop stops.
        start = end + 1;
    }
    return result;
}

// Options may stand before, between and after the operands; what is left over must come out as the
// operands in their typed order. A value is taken in four spellings here: --backup=b.txt,
// -oout.txt, -o x.txt and --log run.log.
TEST(Kt7CommandLine, TakesGnuStyleOptionsAnywhere) {
    ParsedLine line = parseCommandLine(words("write --yes /dev/ttyUSB0 --backup=b.txt new.txt --include-clock"));
    ASSERT_TRUE(line.ok) << line.problem;
    EXPECT_EQ("write", line.options.command);
    EXPECT_EQ((std::vector<std::string>{"/dev/ttyUSB0", "new.txt"}), line.options.operands);
    EXPECT_TRUE(line.options.yes);
    EXPECT_TRUE(line.options.includeClock);
    EXPECT_FALSE(line.options.all);
    EXPECT_EQ("b.txt", line.options.backup);

    line = parseCommandLine(words("read -oout.txt com1 --log run.log"));
    ASSERT_TRUE(line.ok) << line.problem;
    EXPECT_EQ("out.txt", line.options.output);
    EXPECT_EQ("run.log", line.options.log);

    // After "--" a word that looks like an option is an operand.
    line = parseCommandLine(words("report -o x.txt --lang de -- -file.txt"));
    ASSERT_TRUE(line.ok) << line.problem;
    EXPECT_EQ(std::vector<std::string>{"-file.txt"}, line.options.operands);
    EXPECT_EQ("de", line.options.lang);
    // The same words with the option moved behind "--": --lang and de are now operands too, so
    // report is handed three files instead of one and the line is refused.
    EXPECT_FALSE(parseCommandLine(words("report -o x.txt -- -file.txt --lang de")).ok);

    // ports lists the system's ports, or probes the ones named (a serial device server's too).
    line = parseCommandLine(words("ports --probe rfc2217://dome:4001 com1"));
    ASSERT_TRUE(line.ok) << line.problem;
    EXPECT_EQ((std::vector<std::string>{"rfc2217://dome:4001", "com1"}), line.options.operands);
}

// The exact wording is checked, so changing a message in the parser means changing it here. Where
// a line has two faults the first one typed is reported: "read com1 --json=1 --output" complains
// of --json and not of the missing value of --output.
TEST(Kt7CommandLine, RefusesWhatDoesNotFitTheCommand) {
    const struct {
        const char* line;
        const char* problem;
    } cases[] = {
        {"", "no command given"},
        {"fetch com1", "unknown command fetch"},
        {"read", "read takes PORT"},
        {"read com1 com2", "read takes PORT"},
        {"verify com1", "verify takes PORT FILE"},
        {"diff a.txt", "diff takes A B"},
        {"read com1 --yes", "the option --yes does not go with read"},
        {"set com1 6=5 --probe", "the option --probe does not go with set"},
        {"read com1 --output", "the option --output needs a value"},
        {"show a.txt --json=1", "the option --json takes no value"},
        {"show a.txt --json=true", "the option --json takes no value"},
        {"show a.txt --json=", "the option --json takes no value"},
        {"read com1 --json=1 --output", "the option --json takes no value"},
        // An empty value is no value: the next word is never taken for it.
        {"report --output= a.txt", "the option --output needs a value"},
        {"write --backup= com1 a.txt", "the option --backup needs a value"},
        {"report a.txt --lang=", "the option --lang needs a value"},
        {"read com1 -x", "the option -x does not go with read"},
        {"--frobnicate", "unknown option --frobnicate"},
        // A typing slip gets the name meant; a word far from every name gets none.
        {"raed com1", "unknown command raed; did you mean read?"},
        {"-- wirte com1 a.txt", "unknown command wirte; did you mean write?"},
        {"read com1 --outptu x.txt", "the option --outptu does not go with read; did you mean --output?"},
        {"write com1 a.txt --bakup b.txt", "the option --bakup does not go with write; did you mean --backup?"},
        {"--verison", "unknown option --verison; did you mean --version?"},
    };
    for (const auto& c : cases) {
        ParsedLine line = parseCommandLine(words(c.line));
        EXPECT_FALSE(line.ok) << c.line;
        EXPECT_EQ(c.problem, line.problem) << c.line;
    }
}

// Lines a parser library reads its own way unless told: a command's name as
// an operand, "--" after an operand, a bundle, an operand-looking option.
TEST(Kt7CommandLine, OperandsAndBundlesAsKt7TakesThem) {
    // In a bundle the letters are judged from left to right, and whether an option fits the
    // command comes before whether it has its value. "read com1 -yo" is refused for -y, which read
    // does not take, though -o has no value either; "write com1 a.txt -yo" gets past -y and is
    // refused for -o.
    const struct {
        const char* line;
        std::vector<std::string> operands;
        const char* problem;  // "" when the line is taken
    } cases[] = {
        {"show read", {"read"}, ""},
        {"diff help a.txt", {"help", "a.txt"}, ""},
        {"diff a.txt -- -b.txt", {"a.txt", "-b.txt"}, ""},
        {"-- show -a.txt", {"-a.txt"}, ""},
        {"write com1 a.txt -yh", {"com1", "a.txt"}, ""},
        {"read com1 -o -", {"com1"}, ""},
        {"get com1 -5", {}, "the option -5 does not go with get"},
        {"read com1 -yo x", {}, "the option -y does not go with read"},
        {"write com1 a.txt -yo", {}, "the option -o does not go with write"},
        {"read com1 -yo", {}, "the option -y does not go with read"},
        {"read com1 -xo", {}, "the option -x does not go with read"},
        {"report a.txt --lang", {}, "the option --lang needs a value"},
        {"--json show a.txt", {}, "unknown option --json"},
        {"-- fetch", {}, "unknown command fetch"},
    };
    for (const auto& c : cases) {
        ParsedLine line = parseCommandLine(words(c.line));
        // Checked for the accepted lines as well: a line that is taken must leave its problem
        // empty.
        EXPECT_EQ(c.problem, line.problem) << c.line;
        // The operands of a refused line are not compared; the empty lists in those rows are only
        // fillers.
        if (*c.problem == '\0') {
            EXPECT_TRUE(line.ok) << c.line;
            EXPECT_EQ(c.operands, line.options.operands) << c.line;
        }
    }
}

// The default port is put in front of the operands when the line has none of its own. The number
// of words cannot decide this: "get 6 7" and "get /dev/ttyS0 6" both have two, yet only the first
// gets the default, so the first word must be told apart as a port or a slot. Commands that take
// files alone, show and diff, keep their operands unchanged.
TEST(Kt7CommandLine, KT7_PORTIsThePortOfACommandThatLeavesItOut) {
    const struct {
        const char* line;
        std::vector<std::string> operands;
    } cases[] = {
        {"read", {"/dev/ttyUSB3"}},
        {"read /dev/ttyS0", {"/dev/ttyS0"}},
        {"verify new.txt", {"/dev/ttyUSB3", "new.txt"}},
        {"write /dev/ttyS0 new.txt", {"/dev/ttyS0", "new.txt"}},
        {"get 6 7", {"/dev/ttyUSB3", "6", "7"}},
        {"get /dev/ttyS0 6", {"/dev/ttyS0", "6"}},
        {"set 6=90", {"/dev/ttyUSB3", "6=90"}},
        {"set COM3 6=90", {"COM3", "6=90"}},
        {"show new.txt", {"new.txt"}},
        {"diff a.txt b.txt", {"a.txt", "b.txt"}},
    };
    for (const auto& c : cases) {
        ParsedLine line = parseCommandLine(words(c.line), "/dev/ttyUSB3");
        ASSERT_TRUE(line.ok) << c.line << ": " << line.problem;
        EXPECT_EQ(c.operands, line.options.operands) << c.line;
    }
    // Without the second argument there is no default, so the missing port is an error again.
    EXPECT_FALSE(parseCommandLine(words("read")).ok) << "no port without KT7_PORT";
    EXPECT_TRUE(parseCommandLine(words("help write")).ok);
}

TEST(Kt7CommandLine, HelpNeedsNoOperandsAndNamesEveryOption) {
    ParsedLine line = parseCommandLine(words("write --help"));
    ASSERT_TRUE(line.ok);
    EXPECT_TRUE(line.options.help);
    // The result of findCommand is dereferenced unchecked, so "write" has to stay in the command
    // table.
    std::string help = commandHelp(*findCommand("write"));
    for (const char* option : {"--backup FILE", "--backup-overwrite", "--include-clock", "--all", "-y, --yes", "--raw",
                               "--json", "--dos-file", "--log FILE"}) {
        EXPECT_NE(std::string::npos, help.find(option)) << option;
    }
    // A command's help lists its own options alone; --lang goes with report, not with write.
    EXPECT_EQ(std::string::npos, help.find("--lang"));
    std::string overall = overallHelp();
    for (const CommandRow& spec : commandTable()) {
        // The two spaces before the name and the one after it make the match an entry of the
        // listing, so that a name inside a longer word or a sentence does not count.
        EXPECT_NE(std::string::npos, overall.find(std::string("  ") + spec.name + " ")) << spec.name;
    }
}

// A row's option string is read word by word: a misspelt name would leave
// the command without that option and say nothing.
TEST(Kt7CommandLine, EveryOptionARowNamesIsAnOption) {
    for (const CommandRow& row : commandTable()) {
        std::istringstream names(row.options);
        std::string name;
        while (names >> name) {
            EXPECT_TRUE(isKnownOption(name)) << row.name << " names --" << name;
        }
    }
    // Shows that isKnownOption can say no; if it accepted any word, the loop above would prove
    // nothing.
    EXPECT_FALSE(isKnownOption("backup-overwite"));
}

// Reads back all that was written to a temporary stream. The rewind is needed twice over: the
// position stands at the end after writing, and C requires a repositioning or flush between
// writing and reading the same stream.
std::string allOf(FILE* stream) {
    std::rewind(stream);
    std::string text;
    // c stays an int until it is stored, so that a byte of 0xFF is not mistaken for EOF.
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        text += char(c);
    }
    return text;
}

// A device where a file belongs is refused before it is read, with the way
// each command takes a port; /dev/null is a character device like any port.
TEST(Kt7CommandLine, APortInAFilesPlaceIsToldWhatTheCommandTakes) {
    // The advice differs by command: diff is told the port: form, verify and write the order of
    // their operands, and report how to save the slots to a file first.
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {"diff /dev/null a.txt", "write port:/dev/null\n"},
        {"verify COM3 /dev/null", "the port comes first: kt7 verify PORT FILE\n"},
        {"write COM3 /dev/null --yes", "the port comes first: kt7 write PORT FILE\n"},
        {"report /dev/null --lang en", "kt7 read /dev/null -o FILE saves the controller's slots\n"},
    };
    for (const auto& c : cases) {
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        ASSERT_TRUE(out != nullptr && err != nullptr);
        Io io{stdin, out, err, false, false, false};
        EXPECT_EQ(int(exitUsage), runCommandLine(words(c.line), nullptr, io)) << c.line;
        // The whole of the error stream is compared, so any further line printed there, such as a
        // usage text, breaks the test.
        EXPECT_EQ(std::string("kt7: /dev/null is a port, not a parameter file; ") + c.said, allOf(err)) << c.line;
        std::fclose(out);
        std::fclose(err);
    }
}

// Gives each slot a value of its own, ten times its address (slot 3 holds 30, slot 63 holds 630),
// so that a value taken from the wrong slot shows.
ConsoleBuffer counting() {
    ConsoleBuffer values;
    for (int address = 0; address < slotCount; ++address) {
        values.setValue(address, address * 10);
    }
    return values;
}

// Slots 49 and 50 are the clock. The first member of WriteChoice lets them be sent, the second
// sends slots that do not differ as well. The file differs from the controller in slots 0, 49, 50
// and 63, so without the clock 0 and 63 remain.
TEST(Kt7Write, SendsOnlyTheDifferingSlotsAndTheClockOnlyWhenAsked) {
    ConsoleBuffer controller = counting();
    ConsoleBuffer file = counting();
    file.setValue(0, -1);
    file.setValue(49, 1);
    file.setValue(50, 2);
    file.setValue(63, 99999);
    const struct {
        WriteChoice choice;
        std::vector<int> sent;
    } cases[] = {
        {{false, false}, {0, 63}},
        {{true, false}, {0, 49, 50, 63}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sent, slotsToWrite(controller, file, c.choice));
    }
    // Both sides are the same buffer here, so what is sent comes from the choice alone: all 64
    // slots less the two of the clock make 62.
    std::vector<int> all = slotsToWrite(controller, controller, {false, true});
    EXPECT_EQ(62u, all.size());
    // Including the clock does not force it out: with no difference the clock slots are not sent
    // either.
    EXPECT_EQ(std::vector<int>{}, slotsToWrite(controller, controller, {true, false}));
    EXPECT_EQ(64u, slotsToWrite(controller, controller, {true, true}).size());
    // The slots held back are also reported by address, so that a caller can name them.
    EXPECT_EQ((std::vector<int>{49, 50}), clockSlotsLeftOut({false, false}));
}

TEST(Kt7Output, AFailedSlotIsSaidAsWhatItBrought) {
    // Builds a failed read that brought the given bytes. copy adds no NUL, so receivedCount alone
    // says how much of received counts; the bytes must fit that array, as nothing here checks
    // their length.
    auto failed = [](SlotFailure failure, const std::string& bytes) {
        SlotRead read = {false, -1};
        read.failure = failure;
        read.receivedCount = int(bytes.size());
        bytes.copy(read.received, bytes.size());
        return read;
    };
    auto garbled = [&](const char* kind) {
        SlotRead read = failed(SlotFailure::LineError, "  1");
        read.lineErrorKind = kind;
        return read;
    };
    // after is the last slot before the replies went out of step; -1 stands for a reply still owed
    // from before the first slot, which has a wording of its own.
    auto stepLost = [&](int after) {
        SlotRead read = failed(SlotFailure::StepLost, "");
        read.stepLostAfter = after;
        return read;
    };
    const struct {
        SlotRead read;
        const char* words;
    } cases[] = {
        {failed(SlotFailure::NothingCame, ""), "did not answer"},
        {failed(SlotFailure::OutOfStep, "\n   5"), "answered out of step (received 0a 20 20 20 35)"},
        {failed(SlotFailure::Malformed, "12a45\r\n"), "sent a malformed reply (received 31 32 61 34 35 0d 0a)"},
        {garbled("overrun"), "was garbled on the line (overrun; received 20 20 31)"},
        {stepLost(5), "not asked: the controller's replies are out of step after slot 5; nothing after it was taken"},
        {stepLost(-1), "not asked: the controller's replies are out of step (owed from before); nothing was taken"},
    };
    // Received bytes are shown in hexadecimal, so line ends and spaces stay visible: a line feed,
    // three spaces and "5" become 0a 20 20 20 35.
    for (const auto& c : cases) {
        EXPECT_EQ(failureWords(c.read), c.words);
    }
    // failed and failedReads run in parallel: the read at an index belongs to the slot address at
    // the same index. Adding to one without the other would give a slot the wrong words.
    ControllerRead walk;
    walk.failed = {7};
    walk.failedReads = {cases[1].read};
    EXPECT_EQ(failureWordsAt(walk, 7), cases[1].words);
    // Slot 8 is not in failed, so there is no read to describe and the plain wording is used.
    EXPECT_EQ(failureWordsAt(walk, 8), "did not answer") << "a slot not asked";
}

// Slots 3, 12 and 49 all hold different values in a and b, but 12 is passed as unanswered and 49
// as left out. Those two lists take precedence over the values, so slot 3 is the one difference,
// 30 against 7.
TEST(Kt7Compare, ListsDifferencesApartFromSilentAndLeftOutSlots) {
    ConsoleBuffer a = counting();
    ConsoleBuffer b = counting();
    b.setValue(3, 7);
    b.setValue(12, 8);
    b.setValue(49, 9);
    Comparison comparison = compareSlots(a, b, {12}, {49, 50});
    ASSERT_EQ(1u, comparison.differences.size());
    EXPECT_EQ(3, comparison.differences[0].address);
    EXPECT_EQ(30, comparison.differences[0].a);
    EXPECT_EQ(7, comparison.differences[0].b);
    EXPECT_EQ(std::vector<int>{12}, comparison.unanswered);
    EXPECT_EQ((std::vector<int>{49, 50}), comparison.leftOut);
    EXPECT_FALSE(noDifference(comparison));
    // With all three differing slots left out nothing remains to report, even though the buffers
    // still differ.
    EXPECT_TRUE(noDifference(compareSlots(a, b, {}, {3, 12, 49})));
    // The total counts the slots really compared: 64 less one silent and two left out is 61.
    EXPECT_NE(std::string::npos,
              comparisonText(comparison, "A", "B").find("1 of the 61 slots that answered differ; 1 did not answer\n"));
}

// The time is passed in, so the name does not depend on the clock of the machine running the test.
// tm_year counts from 1900 and tm_mon from 0, so month 11 is December, and single digits are
// padded: 20261202-090507.
TEST(Kt7Backup, NamesThePortAndTheTime) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 2;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    // The name keeps what follows the last slash or backslash of the port. Characters unfit for a
    // file name, here the colon and the space, become an underscore, while hyphens and underscores
    // stay.
    const struct {
        const char* port;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", "kt7-backup-ttyUSB0-20261202-090507.txt"},
        {"com1", "kt7-backup-com1-20261202-090507.txt"},
        {"\\\\.\\COM12", "kt7-backup-COM12-20261202-090507.txt"},
        {"/dev/serial/by-id/usb-FTDI_FT232R:x y-if00", "kt7-backup-usb-FTDI_FT232R_x_y-if00-20261202-090507.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name, backupFileName(c.port, when)) << c.port;
    }
}

TEST(Kt7PortName, WindowsComPortsGetTheDeviceForm) {
    EXPECT_EQ("\\\\.\\COM12", systemPortName("COM12", true));
    EXPECT_EQ("\\\\.\\com1", systemPortName("com1", true));
    EXPECT_EQ("\\\\.\\COM3", systemPortName("\\\\.\\COM3", true));
    EXPECT_EQ("COMX", systemPortName("COMX", true));
    EXPECT_EQ("com1", systemPortName("com1", false));
}

// The time left is the time per finished slot times the slots to go: 16 slots in 2 seconds is
// 0.125 each, and 48 more take 6 seconds; one slot in 45 seconds leaves two, or 1:30. At 0 slots
// there is no pace yet and at 64 nothing is left, so both omit the time.
TEST(Kt7Progress, TellsTimeLeftAtThePaceSoFar) {
    EXPECT_EQ("reading: 0 of 64 slots", progressText("reading", 0, 64, 0.0));
    EXPECT_EQ("reading: 16 of 64 slots, 0:06 left", progressText("reading", 16, 64, 2.0));
    EXPECT_EQ("writing: 1 of 3 slots, 1:30 left", progressText("writing", 1, 3, 45.0));
    EXPECT_EQ("reading: 64 of 64 slots", progressText("reading", 64, 64, 9.0));
}

TEST(Kt7Progress, RedrawsOneLineOnItsStreamWithAFakeClock) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(nullptr, stream);
    double now = 100.0;
    // The clock captures now by reference, so setting now below moves the time that the progress
    // line sees.
    Progress progress = progressLine(stream, "reading", [&now] { return now; });
    progress(0, 4);
    now = 103.0;
    // One slot took 3 seconds and three remain, which gives the 0:09 looked for below.
    progress(1, 4);
    clearProgressLine(stream);
    std::rewind(stream);
    char text[512] = {};
    // Reads one byte less than the array holds. The length returned is used to build the string,
    // so a NUL in the output would not cut it short.
    size_t length = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    std::string written(text, length);
    // A line feed would leave a trail of old lines on a terminal; each redraw starts with a
    // carriage return instead.
    EXPECT_EQ(std::string::npos, written.find('\n'));
    EXPECT_NE(std::string::npos, written.find("\rreading: 1 of 4 slots, 0:09 left"));
    // Without a stream the result tests false, so a caller can see that there is no progress to
    // show.
    EXPECT_FALSE(progressLine(nullptr, "reading"));
}

TEST(Kt7Json, StringsAreEscaped) {
    EXPECT_EQ("\"a\\\"b\\\\c\\u000d\\u0001\"", jsonString("a\"b\\c\r\x01"));
    // The space at the end of this slot name is part of it and must survive.
    EXPECT_EQ("\"SetRef Rektaszension in 1/10 Minuten \"", jsonString(slotName(43)));
}

// kt7 and the bench page name the languages in their messages and take
// only a whole code: a request's "de%00x" is no German.
TEST(ReportLanguage, MessagesListEveryCodeAndOnlyWholeCodesCount) {
    // The prefix is repeated before each code, so one function serves both the command line's and
    // the page's way of writing the choice.
    EXPECT_EQ(reportLanguageChoices("--lang "), "--lang de or --lang en");
    EXPECT_EQ(reportLanguageChoices("lang="), "lang=de or lang=en");
    // Starts as English so that accepting "de" makes a visible change.
    ReportLanguage language = ReportLanguage::English;
    EXPECT_TRUE(reportLanguageNamed("de", &language));
    EXPECT_EQ(language, ReportLanguage::German);
    // The explicit length keeps the NUL and the x in the string. A comparison that stopped at the
    // NUL would see "en" and accept it.
    EXPECT_FALSE(reportLanguageNamed(std::string("en\0x", 4), &language));
    EXPECT_FALSE(reportLanguageNamed("", &language));
    // A refused code leaves the language untouched: had "en" with its tail been taken, this would
    // now be English.
    EXPECT_EQ(language, ReportLanguage::German);
}

}  // namespace
