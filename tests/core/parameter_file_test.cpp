/*
 * Holds the writing and reading of parameter files to exact bytes, slot values and error
 * positions. Writer tests save a buffer to a scratch file or into a sink with limited room and
 * compare the text with stored files. Reader tests feed short texts from memory and follow two
 * sets of rules: the console reader turns whatever it finds into a number, while the DOS reader
 * stops at the first bad field and names its line and address. Most buffers to be loaded start
 * filled with 7, which tells a slot set to 0 from one left alone. The round trips at the end join
 * both directions.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parameter_file.h"
#include "core_test_support.h"

using namespace core;

namespace {

// Widens the slots of either buffer type to `int32_t`, so that console and DOS buffers can be
// compared with each other and with plain lists.
template <typename Buffer>
std::vector<int32_t> valuesOf(const Buffer& buffer) {
    std::vector<int32_t> values;
    for (int address = 0; address < slotCount; ++address) {
        values.push_back(static_cast<int32_t>(buffer.getValue(address)));
    }
    return values;
}

// The given leading values, then 0 up to address 63.
std::vector<int32_t> leadingThenZero(std::vector<int32_t> leading) {
    // A case needs to list only the slots its text sets: `{1, 2}` becomes 1, 2 and 62 zeros. A
    // list longer than `slotCount` would be cut.
    leading.resize(slotCount, 0);
    return leading;
}

// Line n carries the value n and the address n - 1, so the first line is `1  0  name`. The value
// differs from the address on every line, and a reader that took the wrong column would be
// noticed.
std::string numberedLines(int count, const char* lineEnd) {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        text += std::to_string(n) + "  " + std::to_string(n - 1) + "  name" + lineEnd;
    }
    return text;
}

// What `numberedLines` leaves in a buffer once it has at least 64 lines: address 0 holds 1 and
// address 63 holds 64.
std::vector<int32_t> oneToSixtyFour() {
    std::vector<int32_t> values;
    for (int n = 1; n <= slotCount; ++n)
        values.push_back(n);
    return values;
}

// --- Writing -----------------------------------------------------------------

struct WriterCase {
    const char* bufferName;
    CatalogueEdition edition;
    const char* expectedName;
};

TEST(ParameterFileWriter, WritesTheDocumentedBytesInBothEditions) {
    // The buffer with negative values appears only for the console. A DOS slot has no negative
    // values, and the DOS reader refuses a -1 in a file.
    const WriterCase cases[] = {
        {"zero", CatalogueEdition::Console, "param_console_zero.txt"},
        {"realistic", CatalogueEdition::Console, "param_console_realistic.txt"},
        {"negative", CatalogueEdition::Console, "param_console_negative.txt"},
        {"zero", CatalogueEdition::Dos, "param_dos_zero.txt"},
        {"realistic", CatalogueEdition::Dos, "param_dos_realistic.txt"},
    };
    for (const WriterCase& c : cases) {
        ScratchFile file(c.expectedName);
        ConsoleBuffer values = namedValues(c.bufferName);
        SlotCatalogue catalogue = catalogueOf(c.edition);
        // The buffer type follows the edition, so the DOS files are written from a real
        // `DosBuffer` and not from console values with the DOS catalogue.
        FileStatus status = c.edition == CatalogueEdition::Console
                                ? saveParameterFile(file.path.c_str(), values, catalogue)
                                : saveParameterFile(file.path.c_str(), toDos(values), catalogue);
        EXPECT_EQ(FileStatus::Ok, status) << c.expectedName;
        EXPECT_EQ(expectedFile(c.expectedName), file.read()) << c.expectedName;
    }
}

TEST(ParameterFileWriter, DosBufferShows65535NeverMinusOne) {
    DosBuffer buffer;
    buffer.setValue(0, 65535);
    LimitedSink out(100000);
    ASSERT_TRUE(writeParameterFileText(out.sink, buffer, catalogueOf(CatalogueEdition::Dos)));
    // 65535 has the same 16 bits as a signed -1, so a writer that treated the slot as signed would
    // print -1. Position 0 requires the line to open the file, with nothing before it.
    EXPECT_EQ(0u, out.written.find("65535    0  Motor1: Perioden pro Umdrehung\r\n"));
}

TEST(ParameterFileWriter, WideValueIsWrittenInFullAndReloadsAsItsFirstFiveCharacters) {
    ConsoleBuffer buffer;
    buffer.setValue(0, 123456);
    buffer.setValue(1, -12345);
    ScratchFile file("wide");
    ASSERT_EQ(FileStatus::Ok, saveParameterFile(file.path.c_str(), buffer, catalogueOf(CatalogueEdition::Console)));
    std::string written = file.read();
    // The value column is five wide and grows for longer numbers: 123456 and -12345 both take six
    // characters and push the rest of the line to the right.
    EXPECT_EQ(0u, written.find("123456    0  Motor1: Perioden pro Umdrehung\r\n-12345    1  Motor2: "));
    ConsoleBuffer reloaded;
    ASSERT_EQ(FileStatus::Ok, loadConsoleParameterFile(file.path.c_str(), reloaded).status);
    // The reader takes five characters as the value, sign included. `123456` therefore comes back
    // as 12345 and `-12345` as -1234, so a save and a load don't preserve values wider than the
    // column.
    EXPECT_EQ(12345, reloaded.getValue(0));
    EXPECT_EQ(-1234, reloaded.getValue(1));
}

TEST(ParameterFileWriter, SavingOverAFileReplacesAllOfIt) {
    ScratchFile file("over");
    file.write(std::string(10000, 'x'));
    ASSERT_EQ(FileStatus::Ok,
              saveParameterFile(file.path.c_str(), ConsoleBuffer{}, catalogueOf(CatalogueEdition::Console)));
    EXPECT_EQ(expectedFile("param_console_zero.txt"), file.read());
}

TEST(ParameterFileWriter, StopsAtAFailedWriteAndSaysSo) {
    // Room for 200 bytes is enough for the first lines but not for the whole text, so the failure
    // comes in the middle of the writing.
    LimitedSink out(200);
    EXPECT_FALSE(writeParameterFileText(out.sink, namedValues("realistic"), catalogueOf(CatalogueEdition::Console)));
    EXPECT_TRUE(out.sink.failed);
    // What got through is whole lines from the start; nothing after the failure.
    std::string expected = expectedFile("param_console_realistic.txt");
    // Needed before `back()`, which must not be called on an empty string. It also keeps the
    // prefix comparison from passing on no text at all.
    ASSERT_FALSE(out.written.empty());
    EXPECT_EQ(expected.substr(0, out.written.size()), out.written);
    EXPECT_EQ('\n', out.written.back());
    // The failure sticks to the sink: once `failed` is set, even a single character is refused, so
    // a later short write can't leave a gap in the text.
    EXPECT_FALSE(sinkWriteText(out.sink, "x"));
}

TEST(ParameterFileWriter, MissingFolderIsAnOpenFailureAndCreatesNothing) {
    std::string path = scratchPath("no-such-folder") + "/params.txt";
    EXPECT_EQ(FileStatus::OpenFailed,
              saveParameterFile(path.c_str(), ConsoleBuffer{}, catalogueOf(CatalogueEdition::Console)));
    EXPECT_EQ(FileStatus::OpenFailed, saveParameterFile(path.c_str(), DosBuffer{}, catalogueOf(CatalogueEdition::Dos)));
    // Opening for reading creates nothing, so a null pointer shows that neither save left a file
    // at this path.
    EXPECT_EQ(nullptr, std::fopen(path.c_str(), "rb"));
}

TEST(ParameterFileWriter, FullDiskIsReportedNotSwallowed) {
    // `/dev/full` can be opened, but each write to it fails for lack of space. The probe writes
    // nothing, so it only finds out whether the device exists here.
    if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
        std::fclose(probe);
    } else {
        GTEST_SKIP() << "no /dev/full here";
    }
    FileStatus status =
        saveParameterFile("/dev/full", namedValues("realistic"), catalogueOf(CatalogueEdition::Console));
    EXPECT_TRUE(status == FileStatus::WriteFailed || status == FileStatus::CloseFailed) << static_cast<int>(status);
}

// --- Reading, nvservice rules --------------------------------------------------

struct ConsoleReadCase {
    const char* what;
    std::string content;
    std::vector<int32_t> leading;  // values of the first addresses; the rest must be 0
    // Counts records, not numbers: a blank line or one without digits gives 0 and still counts.
    // Records after the 64th are not counted.
    int valuesRead;
};

TEST(ConsoleParameterReader, ReadsRecordsAsTextModeFgetsAndAtoiDo) {
    // With the line feed this makes 127 characters, the longest line that still fits one record.
    // One more character leaves the line end behind as a record of its own, which gives the 0 at
    // address 1 in the case after it.
    const std::string padded126 = std::string(1, '3') + std::string(125, 'x');
    // Only the first five characters of a record form its number, so `    -1` is cut to four
    // spaces and a minus sign and gives 0. Text mode turns CR LF into LF and ends the file at
    // Ctrl-Z. Literals are split after `\x1a` because the escape would otherwise swallow the digit
    // that follows.
    const ConsoleReadCase cases[] = {
        {"six-digit field", "123456  0  x\r\n", {12345}, 1},
        {"letters after digits", "12ab\r\n", {12}, 1},
        {"hexadecimal", "$FF\r\n", {0}, 1},
        {"signs and white space", "   -4\r\n+17\r\n\t\t 9\r\n    -1\r\n", {-4, 17, 9, 0}, 4},
        {"blank line is a record", "1\r\n\r\n2\r\n", {1, 0, 2}, 3},
        {"LF-only lines", "1\n2\n3\n", {1, 2, 3}, 3},
        {"lone CR stays inside the record", "1\r2\r\n3\r\n", {1, 3}, 2},
        {"CR before CR LF", "1\r\r\n2\r\n", {1, 2}, 2},
        {"Ctrl-Z ends the file",
         "1\r\n2\r\n\x1a"
         "3\r\n",
         {1, 2},
         2},
        {"Ctrl-Z inside a line",
         "1\r\n2\x1a"
         "3\r\n",
         {1, 2},
         2},
        {"last line without line end", "1\r\n2", {1, 2}, 2},
        {"126 characters are one record", padded126 + "\r\n4\r\n", {3, 4}, 2},
        {"127 characters leave the line end as a record", padded126 + "x\r\n4\r\n", {3, 0, 4}, 3},
        {"remainder of a long line is the next address", "1" + std::string(126, ' ') + "42\r\n5\r\n", {1, 42, 5}, 3},
        {"NUL ends the number",
         std::string("\0"
                     "5\r\n",
                     4),
         {0},
         1},
        {"empty file", "", {}, 0},
        {"short file", "10\r\n20\r\n30\r\n", {10, 20, 30}, 3},
        {"more than 64 lines", numberedLines(70, "\r\n"), oneToSixtyFour(), 64},
    };
    for (const ConsoleReadCase& c : cases) {
        // The source gets a pointer and a length, so a NUL in the text doesn't end it and the
        // string has to live until the read is over.
        MemorySource memory{reinterpret_cast<const unsigned char*>(c.content.data()), c.content.size(), 0};
        ByteSource source = memoryByteSource(memory);
        // Slots the text doesn't reach must become 0, not stay 7. An empty file is a good load
        // that clears all 64 slots.
        ConsoleBuffer buffer = filledWith<ConsoleBuffer>(7);
        ConsoleLoadResult result = readConsoleParameterFile(source, buffer);
        EXPECT_EQ(FileStatus::Ok, result.status) << c.what;
        EXPECT_EQ(c.valuesRead, result.valuesRead) << c.what;
        EXPECT_EQ(leadingThenZero(c.leading), valuesOf(buffer)) << c.what;
    }
}

TEST(ConsoleParameterReader, UnopenableFileLeavesTheBufferAlone) {
    ConsoleBuffer buffer = filledWith<ConsoleBuffer>(7);
    std::string path = scratchPath("missing") + "/params.txt";
    ConsoleLoadResult result = loadConsoleParameterFile(path.c_str(), buffer);
    EXPECT_EQ(FileStatus::OpenFailed, result.status);
    // A short file clears the slots it doesn't mention, but a load that fails clears nothing.
    EXPECT_EQ(valuesOf(filledWith<ConsoleBuffer>(7)), valuesOf(buffer));
}

TEST(ConsoleParameterReader, ReadErrorLeavesTheBufferAlone) {
    ConsoleBuffer buffer = filledWith<ConsoleBuffer>(7);
    // A folder opens for reading on POSIX but every read of it fails.
    ConsoleLoadResult result = loadConsoleParameterFile(::testing::TempDir().c_str(), buffer);
    EXPECT_EQ(FileStatus::ReadFailed, result.status);
    EXPECT_EQ(valuesOf(filledWith<ConsoleBuffer>(7)), valuesOf(buffer));
}

// --- Reading, nvservice-dos rules ----------------------------------------------

struct DosReadCase {
    const char* what;
    std::string content;
    DosLoadStatus status;
    // Lines count from 1 and addresses from 0, and both stay 0 when the load succeeds. They drift
    // apart because blank lines count as lines but use up no address.
    int line;
    int address;
    std::vector<int32_t> leading;  // when Ok: values of the first addresses, the rest 0
    int valuesRead;                // when Ok: values the file held
};

// Unlike the console reader this one loads all or nothing. `InvalidNumericFormat` stands for text
// that is not a 32-bit number, `ValueOutOfRange` for a number that does not fit a slot: 2147483647
// is out of range, 2147483648 is already invalid.
TEST(DosParameterReader, ReadsOneNumberPerLineOrNamesTheFirstProblem) {
    const auto ok = DosLoadStatus::Ok;
    const auto invalid = DosLoadStatus::InvalidNumericFormat;
    const auto range = DosLoadStatus::ValueOutOfRange;
    std::string sixtyFiveLines = numberedLines(64, "\r\n") + "garbage\r\n";
    const DosReadCase cases[] = {
        {"six-digit field", "123456  0  x\r\n", range, 1, 0, {}, 0},
        {"letters after digits", "12ab\r\n", invalid, 1, 0, {}, 0},
        {"hexadecimal", "$FF\r\n$ff\r\n+$10\r\n", ok, 0, 0, {255, 255, 16}, 3},
        {"names and addresses are passed over", "5  0  Motor1: 12ab\r\n6  1  x y z\r\n", ok, 0, 0, {5, 6}, 2},
        {"blank lines are passed over", "1\r\n\r\n \t\r\n2\r\n", ok, 0, 0, {1, 2}, 2},
        {"control characters are separators", "\x01\x02\t7\x1f\r\n", ok, 0, 0, {7}, 1},
        {"DEL is above 32 and part of the field", "7\x7f\r\n", invalid, 1, 0, {}, 0},
        {"field ends at a tab", "5\t0\r\n", ok, 0, 0, {5}, 1},
        {"LF-only lines", "1  0  a\n2  1  b\n3  2  c\n", ok, 0, 0, {1, 2, 3}, 3},
        {"lone CR ends a line", "1\r2\r3", ok, 0, 0, {1, 2, 3}, 3},
        {"Ctrl-Z ends the file",
         "1\r\n\x1a"
         "2\r\n",
         ok,
         0,
         0,
         {1},
         1},
        {"Ctrl-Z ends a field",
         "1\x1a"
         "2\r\n",
         ok,
         0,
         0,
         {1},
         1},
        {"Ctrl-Z stops the rest-of-line skip", "1 x\x1a\r\n2\r\n", ok, 0, 0, {1}, 1},
        {"only 32 characters take part", std::string(31, '0') + "7abc\r\n8\r\n", ok, 0, 0, {7, 8}, 2},
        {"33 digits overflow in the first 32", "1" + std::string(32, '0') + "\r\n", invalid, 1, 0, {}, 0},
        {"largest slot value", "65535\r\n", ok, 0, 0, {65535}, 1},
        {"one above", "65536\r\n", range, 1, 0, {}, 0},
        {"minus zero", "-0\r\n", ok, 0, 0, {0}, 1},
        {"negative", "-1\r\n", range, 1, 0, {}, 0},
        {"decimal beyond 32 bits", "2147483648\r\n", invalid, 1, 0, {}, 0},
        {"largest decimal", "2147483647\r\n", range, 1, 0, {}, 0},
        {"hex -1", "$FFFFFFFF\r\n", range, 1, 0, {}, 0},
        {"hex beyond 32 bits", "$100000000\r\n", invalid, 1, 0, {}, 0},
        {"smallest 32-bit decimal", "-2147483648\r\n", range, 1, 0, {}, 0},
        {"decimal below 32 bits", "-2147483649\r\n", invalid, 1, 0, {}, 0},
        {"negative hex beyond the slot range", "-$FFFFFFFE\r\n", range, 1, 0, {}, 0},
        {"negative hex of a slot value's pattern", "-$FFFF0001\r\n", range, 1, 0, {}, 0},
        {"lone sign", "+\r\n", invalid, 1, 0, {}, 0},
        {"code page 437 letter", "\x94\r\n", invalid, 1, 0, {}, 0},
        {"problem on a later line", "1\r\n2\r\nabc\r\n", invalid, 3, 2, {}, 0},
        {"CR LF blank lines count once each", "1\r\n\r\n\r\nx\r\n", invalid, 4, 1, {}, 0},
        {"lone LF lines count", "1\r\n\n\nx\r\n", invalid, 4, 1, {}, 0},
        {"lone CR lines count", "1\r\rx", invalid, 3, 1, {}, 0},
        {"problem at the last address", numberedLines(63, "\r\n") + "70000\r\n", range, 64, 63, {}, 0},
        {"more than 64 lines", sixtyFiveLines, ok, 0, 0, oneToSixtyFour(), 64},
        {"short file", "10\r\n20\r\n", ok, 0, 0, {10, 20}, 2},
        {"last line without line end", "1\r\n2", ok, 0, 0, {1, 2}, 2},
        {"empty file", "", ok, 0, 0, {}, 0},
    };
    for (const DosReadCase& c : cases) {
        MemorySource memory{reinterpret_cast<const unsigned char*>(c.content.data()), c.content.size(), 0};
        ByteSource source = memoryByteSource(memory);
        DosBuffer buffer = filledWith<DosBuffer>(7);
        DosLoadResult result = readDosParameterFile(source, buffer);
        EXPECT_EQ(c.status, result.status) << c.what;
        EXPECT_EQ(c.line, result.line) << c.what;
        EXPECT_EQ(c.address, result.address) << c.what;
        EXPECT_EQ(c.valuesRead, result.valuesRead) << c.what;
        std::vector<int32_t> expected =
            c.status == ok ? leadingThenZero(c.leading) : valuesOf(filledWith<DosBuffer>(7));
        EXPECT_EQ(expected, valuesOf(buffer)) << c.what;
    }
}

TEST(DosParameterReader, UnopenableOrUnreadableFileLeavesTheBufferAlone) {
    DosBuffer buffer = filledWith<DosBuffer>(7);
    std::string missing = scratchPath("missing") + "/params.txt";
    EXPECT_EQ(DosLoadStatus::OpenFailed, loadDosParameterFile(missing.c_str(), buffer).status);
    EXPECT_EQ(DosLoadStatus::ReadFailed, loadDosParameterFile(::testing::TempDir().c_str(), buffer).status);
    EXPECT_EQ(valuesOf(filledWith<DosBuffer>(7)), valuesOf(buffer));
}

// The device delivers NUL bytes without end, and the reader takes these for separators, so it
// meets neither a field nor an end of file. The test can finish only because the reader gives up
// after some amount of input.
TEST(DosParameterReader, EndlessDeviceIsUnreadableNotAHang) {
    DosBuffer buffer = filledWith<DosBuffer>(7);
    // Nothing but characters the reader skips, for ever.
    EXPECT_EQ(DosLoadStatus::ReadFailed, loadDosParameterFile("/dev/zero", buffer).status);
    EXPECT_EQ(valuesOf(filledWith<DosBuffer>(7)), valuesOf(buffer));
}

// --- Round trips ---------------------------------------------------------------

TEST(ParameterFileRoundTrip, ConsoleFileLoadsAndSavesToTheSameBytes) {
    for (const char* name : {"zero", "realistic", "negative"}) {
        std::string expectedName = std::string("param_console_") + name + ".txt";
        ConsoleBuffer buffer = filledWith<ConsoleBuffer>(7);
        ConsoleLoadResult loaded = loadConsoleParameterFile(expectedPath(expectedName).c_str(), buffer);
        ASSERT_EQ(FileStatus::Ok, loaded.status) << name;
        EXPECT_EQ(slotCount, loaded.valuesRead) << name;
        // The values are checked between load and save. Otherwise a mistake in reading that the
        // writer undoes would still give the same bytes.
        EXPECT_EQ(valuesOf(namedValues(name)), valuesOf(buffer)) << name;
        ScratchFile file(name);
        ASSERT_EQ(FileStatus::Ok, saveParameterFile(file.path.c_str(), buffer, catalogueOf(CatalogueEdition::Console)));
        EXPECT_EQ(expectedFile(expectedName), file.read()) << name;
    }
}

// Only buffers without negative values are used, since the DOS reader would refuse the file with
// -1. On a failed load the message names the line at fault.
TEST(ParameterFileRoundTrip, DosFileLoadsAndSavesToTheSameBytes) {
    for (const char* name : {"zero", "realistic"}) {
        std::string expectedName = std::string("param_dos_") + name + ".txt";
        DosBuffer buffer = filledWith<DosBuffer>(7);
        DosLoadResult loaded = loadDosParameterFile(expectedPath(expectedName).c_str(), buffer);
        ASSERT_EQ(DosLoadStatus::Ok, loaded.status) << name << " line " << loaded.line;
        EXPECT_EQ(valuesOf(namedValues(name)), valuesOf(buffer)) << name;
        ScratchFile file(name);
        ASSERT_EQ(FileStatus::Ok, saveParameterFile(file.path.c_str(), buffer, catalogueOf(CatalogueEdition::Dos)));
        EXPECT_EQ(expectedFile(expectedName), file.read()) << name;
    }
}

// This works because both readers use the value at the start of the line and pass over address and
// name, which differ between the editions. Values from 0 to 65535 fit the console's five
// characters and the DOS range alike.
TEST(ParameterFileRoundTrip, EachProgramLoadsTheOthersFile) {
    DosBuffer dos;
    ASSERT_EQ(DosLoadStatus::Ok, loadDosParameterFile(expectedPath("param_console_realistic.txt").c_str(), dos).status);
    EXPECT_EQ(valuesOf(namedValues("realistic")), valuesOf(dos));

    ConsoleBuffer console;
    ASSERT_EQ(FileStatus::Ok,
              loadConsoleParameterFile(expectedPath("param_dos_realistic.txt").c_str(), console).status);
    EXPECT_EQ(valuesOf(namedValues("realistic")), valuesOf(console));
}

TEST(ParameterFileRoundTrip, FailedReadMarkIsOutOfRangeForDos) {
    // Address 0 of this file holds the -1 of a failed whole-memory read.
    DosBuffer dos = filledWith<DosBuffer>(7);
    DosLoadResult result = loadDosParameterFile(expectedPath("param_console_negative.txt").c_str(), dos);
    EXPECT_EQ(DosLoadStatus::ValueOutOfRange, result.status);
    EXPECT_EQ(1, result.line);
    EXPECT_EQ(0, result.address);
    EXPECT_EQ(valuesOf(filledWith<DosBuffer>(7)), valuesOf(dos));
}

}  // namespace
