/*
 * Checks the setting report three ways: as whole files, as text sent to a sink, and as the text of
 * a single slot. Whole reports start from named buffers, pass through reportValuesOf, and are
 * compared byte for byte with checked-in files. Sink tests pick out single lines or cut the output
 * short, so they need no file on disk. The slot and language-code tests call their functions
 * directly and also pin down what the output argument holds when the answer is no. Each test
 * builds its own buffers and sinks, so their order does not matter.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/setting_report.h"
#include "core_test_support.h"

using namespace core;

namespace {

// One report to produce; expectedName names the file to compare with and also serves as scratch
// suffix and failure message.
struct ReportCase {
    const char* bufferName;
    ReportLanguage language;
    ReportForm form;
    const char* expectedName;
};

const ReportCase reportCases[] = {
    {"zero", ReportLanguage::German, ReportForm::Console, "report_german_console_zero.txt"},
    {"zero", ReportLanguage::German, ReportForm::Dos, "report_german_dos_zero.txt"},
    {"zero", ReportLanguage::English, ReportForm::Console, "report_english_console_zero.txt"},
    {"zero", ReportLanguage::English, ReportForm::Dos, "report_english_dos_zero.txt"},
    {"realistic", ReportLanguage::German, ReportForm::Console, "report_german_console_realistic.txt"},
    {"realistic", ReportLanguage::German, ReportForm::Dos, "report_german_dos_realistic.txt"},
    {"realistic", ReportLanguage::English, ReportForm::Console, "report_english_console_realistic.txt"},
    {"realistic", ReportLanguage::English, ReportForm::Dos, "report_english_dos_realistic.txt"},
    {"choices", ReportLanguage::German, ReportForm::Console, "report_german_console_choices.txt"},
    {"choices", ReportLanguage::German, ReportForm::Dos, "report_german_dos_choices.txt"},
    {"choices", ReportLanguage::English, ReportForm::Console, "report_english_console_choices.txt"},
    {"choices", ReportLanguage::English, ReportForm::Dos, "report_english_dos_choices.txt"},
    {"negative", ReportLanguage::German, ReportForm::Console, "report_german_console_negative.txt"},
    {"negative", ReportLanguage::English, ReportForm::Console, "report_english_console_negative.txt"},
};

TEST(SettingReport, WritesTheDocumentedBytesInEveryLanguageAndForm) {
    for (const ReportCase& c : reportCases) {
        ScratchFile file(c.expectedName);
        ConsoleBuffer values = namedValues(c.bufferName);
        // The Dos form takes its values through a DosBuffer, so they are narrowed to 16 bits
        // before the report sees them.
        ReportValues report = c.form == ReportForm::Console ? reportValuesOf(values) : reportValuesOf(toDos(values));
        EXPECT_EQ(FileStatus::Ok, saveSettingReport(file.path.c_str(), report, c.language, c.form)) << c.expectedName;
        EXPECT_EQ(expectedFile(c.expectedName), file.read()) << c.expectedName;
    }
}

TEST(SettingReport, DosBufferValuesStayUnsigned) {
    DosBuffer buffer;
    buffer.setValue(14, 65535);
    // The limit must exceed the whole report, since one refused write makes writeSettingReport
    // return false.
    LimitedSink out(100000);
    ASSERT_TRUE(writeSettingReport(out.sink, reportValuesOf(buffer), ReportLanguage::English, ReportForm::Dos));
    // Slot 14 counts twentieths: 65535 / 20 = 3276.75. Read as a signed 16-bit number it would be
    // -1 and the line would not match.
    EXPECT_NE(std::string::npos, out.written.find("    Rate 1: 3276.75x\r\n"));
}

TEST(SettingReport, OnlyTheTwoLowestBitsChooseTheKeyLayout) {
    // Bit 1 set puts south on top, bit 0 set puts west on the left. So 6 (binary 110) counts as 2,
    // -1 as 3, and 65532 (0xFFFC) as 0.
    const struct {
        int32_t value;
        const char* line;
    } cases[] = {
        {1, "    Key assignment:  top: north  below: south  left: west  right: east\r\n"},
        {6, "    Key assignment:  top: south  below: north  left: east  right: west\r\n"},
        {-1, "    Key assignment:  top: south  below: north  left: west  right: east\r\n"},
        {65532, "    Key assignment:  top: north  below: south  left: east  right: west\r\n"},
    };
    for (const auto& c : cases) {
        ReportValues values{};
        values.values[42] = c.value;
        LimitedSink out(100000);
        ASSERT_TRUE(writeSettingReport(out.sink, values, ReportLanguage::English, ReportForm::Console));
        EXPECT_NE(std::string::npos, out.written.find(c.line)) << c.value;
    }
}

TEST(SettingReport, StopsAtAFailedWriteAndSaysSo) {
    for (ReportForm form : {ReportForm::Console, ReportForm::Dos}) {
        LimitedSink out(300);
        EXPECT_FALSE(
            writeSettingReport(out.sink, reportValuesOf(namedValues("realistic")), ReportLanguage::German, form));
        std::string expected = expectedFile(form == ReportForm::Console ? "report_german_console_realistic.txt"
                                                                        : "report_german_dos_realistic.txt");
        // The sink refuses a whole chunk that would pass 300 bytes, so the output may end short of
        // the limit; hence a prefix comparison.
        ASSERT_LE(out.written.size(), 300u);
        EXPECT_EQ(expected.substr(0, out.written.size()), out.written);
        // After refusing a long chunk the sink could still take a single byte, so a writer that
        // carried on might slip a form feed in.
        EXPECT_EQ(std::string::npos, out.written.find('\f'));
    }
}

TEST(SettingReport, FileFailuresAreReported) {
    ReportValues values = reportValuesOf(ConsoleBuffer{});
    // scratchPath only makes up a name, so the folder does not exist and the open must fail.
    std::string missing = scratchPath("no-such-folder") + "/report.txt";
    EXPECT_EQ(FileStatus::OpenFailed,
              saveSettingReport(missing.c_str(), values, ReportLanguage::German, ReportForm::Console));
    EXPECT_EQ(nullptr, std::fopen(missing.c_str(), "rb"));
    // On Linux /dev/full opens normally but fails writes for lack of space. With buffered output
    // the error may surface only at the close, so either status passes. Systems without the device
    // skip this part.
    if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
        std::fclose(probe);
        FileStatus status = saveSettingReport("/dev/full", values, ReportLanguage::English, ReportForm::Dos);
        EXPECT_TRUE(status == FileStatus::WriteFailed || status == FileStatus::CloseFailed) << static_cast<int>(status);
    }
}

}  // namespace

namespace {

// One slot as the report shows it: in its units, as its choice, or not at all.
TEST(SettingReport, SlotTextGivesTheReportsUnitsAndChoices) {
    // Scales seen here: slot 46 times 10 (80 gives 800mA), slot 4 in hundredths (-150 gives
    // -1.50), slot 0 times 4 (200 gives 800), slot 14 divided by 20 (10 gives 0.50).
    const struct {
        int address;
        int32_t value;
        const char* text;  // nullptr: the report shows no unit or choice for it
    } cases[] = {
        {46, 80, "800mA"},
        {55, 250, "250Hz"},
        {4, 5, "0.05sec"},
        {4, -150, "-1.50sec"},
        {0, 200, "800 full steps"},
        {14, 10, "0.50x"},
        {51, 0, "Microstep"},
        {51, 7, "Full Step"},
        {10, 0, "left"},
        {11, 3, "right"},
        {19, 1, "yes"},
        {54, 0, "German"},
        {42, 2, "top: south  below: north  left: east  right: west"},
        {35, 30, "30 Minutes"},
        {2, 144, nullptr},
        {49, 123, nullptr},
        {63, 5, nullptr},
    };
    for (const auto& c : cases) {
        char text[80];
        bool shown = reportSlotText(c.address, c.value, text, sizeof text);
        EXPECT_EQ(c.text != nullptr, shown) << c.address;
        // Even when nothing is shown, text must come back as an empty string; the array starts
        // uninitialised.
        EXPECT_EQ(std::string(c.text != nullptr ? c.text : ""), text) << c.address;
    }
}

TEST(SettingReport, SlotTextIsCutToItsRoom) {
    // Room for three characters and the terminating zero: "800mA" becomes "800", and the call
    // still returns true.
    char text[4];
    EXPECT_TRUE(reportSlotText(46, 80, text, sizeof text));
    EXPECT_STREQ("800", text);
}

TEST(SettingReport, LanguageCodesAreExactAndEveryLanguageHasOne) {
    struct Case {
        const char* code;
        bool known;
        ReportLanguage language;
    } cases[] = {
        {"de", true, ReportLanguage::German},
        {"en", true, ReportLanguage::English},
        {"DE", false, {}},
        {"", false, {}},
        {"d", false, {}},
        {"ger", false, {}},
        {"en ", false, {}},
    };
    for (const Case& c : cases) {
        // A value outside the languages, so a refused code that still wrote to the output would be
        // noticed.
        const ReportLanguage untouched = ReportLanguage(-1);
        ReportLanguage language = untouched;
        EXPECT_EQ(c.known, parseReportLanguage(c.code, &language)) << c.code;
        EXPECT_EQ(c.known ? c.language : untouched, language) << c.code;
    }
    // Relies on the languages being numbered from 0 without gaps; a code that parsed back to
    // another language would fail here.
    for (int index = 0; index < reportLanguageCount; ++index) {
        ReportLanguage language = ReportLanguage(index);
        ReportLanguage parsed = ReportLanguage(-1);
        ASSERT_TRUE(parseReportLanguage(reportLanguageCode(language), &parsed)) << index;
        EXPECT_EQ(language, parsed);
    }
}

}  // namespace
