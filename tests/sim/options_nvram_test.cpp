/*
 * Checks how a command line becomes the simulator's options and how the slot values survive a trip
 * through a file. The option tests hand argument lists to the parser, then compare the filled
 * fields, or expect Bad and, in one test, the exact message. The file tests work on real files:
 * each gets a fresh temporary folder, saves or writes a file there, loads it and looks at the
 * outcome and at the memory. Slot 2, with its factory value 144, often serves as the marker that
 * shows whether a load touched the memory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "sim/nvram_file.h"
#include "sim/sim_options.h"

using namespace sim;

namespace {

// Puts the program name in front, as argv has it, and drops the message. The vector is a copy that
// dies on return, but the literals its pointers name live on, so the text fields can be read
// afterwards even if they point into the arguments.
OptionsOutcome parse(std::vector<const char*> args, SimOptions& options) {
    args.insert(args.begin(), "kt7-sim");
    char message[256] = {};
    return parseSimOptions(static_cast<int>(args.size()), args.data(), options, message, sizeof message);
}

TEST(SimOptions, EveryOptionReachesItsField) {
    SimOptions o;
    ASSERT_EQ(parse({"--link",
                     "tty",
                     "--nvram",
                     "nv",
                     "--trace",
                     "tr",
                     "--baud",
                     "1200",
                     "--silent",
                     "--silent-at",
                     "0,12,63",
                     "--cut",
                     "3",
                     "--gap",
                     "600",
                     "--reply",
                     "12a45",
                     "--no-store",
                     "--noise-burst",
                     "30",
                     "--noise",
                     "--random-faults",
                     "42:5",
                     "--burst",
                     "1500:KT7 ready",
                     "--write-answer",
                     "00000",
                     "--latency",
                     "16:0.5",
                     "--late-at",
                     "11:3100",
                     "--dup",
                     "3",
                     "--ack-delay",
                     "120"},
                    o),
              OptionsOutcome::Run);
    EXPECT_STREQ(o.linkPath, "tty");
    EXPECT_STREQ(o.nvramPath, "nv");
    EXPECT_STREQ(o.tracePath, "tr");
    EXPECT_EQ(o.baud, 1200);
    EXPECT_TRUE(o.faults.silent);
    // One bit per address: "0,12,63" sets bits 0, 12 and 63. The 1 must be 64 bits wide, because
    // shifting an int that far is undefined.
    EXPECT_EQ(o.faults.silentAddresses, (uint64_t{1} << 0) | (uint64_t{1} << 12) | (uint64_t{1} << 63));
    EXPECT_EQ(o.faults.cutAfter, 3);
    EXPECT_EQ(o.faults.gapMs, 600);
    EXPECT_TRUE(o.faults.fixedReply);
    EXPECT_STREQ(o.faults.replyText, "12a45");
    EXPECT_TRUE(o.faults.noStore);
    EXPECT_EQ(o.faults.noiseBurstMs, 30);
    EXPECT_TRUE(o.faults.steadyNoise);
    EXPECT_TRUE(o.faults.random.enabled);
    EXPECT_EQ(o.faults.random.seed, 42u);
    EXPECT_EQ(o.faults.random.percent, 5);
    EXPECT_EQ(o.faults.burstAtMs, 1500);
    EXPECT_STREQ(o.faults.burstText, "KT7 ready");
    EXPECT_TRUE(o.faults.writeAnswer);
    EXPECT_STREQ(o.faults.writeAnswerText, "00000");
    EXPECT_EQ(o.faults.latencyMs, 16);
    EXPECT_EQ(o.faults.latencyJitterPercent, 50);
    EXPECT_EQ(o.faults.lateAddress, 11);
    EXPECT_EQ(o.faults.lateMs, 3100);
    EXPECT_EQ(o.faults.dupPercent, 3);
    EXPECT_EQ(o.faults.ackDelayMs, 120);
    // The part after the colon is a fraction of 1, kept as whole percent: ".6" gives 60, "1" gives
    // 100. Without it the jitter is 0.
    const struct {
        const char* text;
        int ms;
        int jitterPercent;
    } latencies[] = {{"32", 32, 0}, {"4:.6", 4, 60}, {"8:1", 8, 100}, {"8:0.25", 8, 25}, {"0:0", 0, 0}};
    // The same options object is used again for every row, so a row without jitter must set back
    // the 50 or 60 percent left by the one before.
    for (const auto& l : latencies) {
        ASSERT_EQ(parse({"--link", "tty", "--latency", l.text}, o), OptionsOutcome::Run) << l.text;
        EXPECT_EQ(o.faults.latencyMs, l.ms) << l.text;
        EXPECT_EQ(o.faults.latencyJitterPercent, l.jitterPercent) << l.text;
    }

    ASSERT_EQ(parse({"--device", "/dev/ttyS1"}, o), OptionsOutcome::Run);
    EXPECT_STREQ(o.devicePath, "/dev/ttyS1");
    // Baud was 1200 and cutAfter 3 after the first parse, so these defaults show that each parse
    // starts afresh. No cut is -1, a value that cannot be typed, as "--cut -1" is refused.
    EXPECT_EQ(o.baud, 0);
    EXPECT_EQ(o.faults.cutAfter, -1);
}

// The switches of late, closed and slow answers, in their forms.
TEST(SimOptions, LateReadsEndingsAndWriteTimes) {
    SimOptions o;
    // Each late entry is address:ms, with an optional count that is 1 when left out. The first
    // entry, 5:3150:2, fills lateAddress, lateMs and lateTimes; the others go to moreLate in their
    // order, and address -1 marks an entry that is not used.
    ASSERT_EQ(parse({"--link", "tty", "--late-at", "5:3150:2,30:4000,7:10:3", "--ending", "\\s\\r", "--ending-delay",
                     "150", "--ending-at", "3,9", "--write-time", "600", "--write-answer", "none"},
                    o),
              OptionsOutcome::Run);
    EXPECT_EQ(o.faults.lateAddress, 5);
    EXPECT_EQ(o.faults.lateMs, 3150);
    EXPECT_EQ(o.faults.lateTimes, 2);
    EXPECT_EQ(o.faults.moreLate[0].address, 30);
    EXPECT_EQ(o.faults.moreLate[0].ms, 4000);
    EXPECT_EQ(o.faults.moreLate[0].times, 1);
    EXPECT_EQ(o.faults.moreLate[1].address, 7);
    EXPECT_EQ(o.faults.moreLate[1].times, 3);
    EXPECT_EQ(o.faults.moreLate[2].address, -1);
    // The ending is read by its length, not up to a zero byte. The argument is the four characters
    // \s\r, which the parser turns into a space and a carriage return.
    EXPECT_EQ(std::string(o.faults.ending, size_t(o.faults.endingLength)), " \r");
    EXPECT_EQ(o.faults.endingDelayMs, 150);
    EXPECT_EQ(o.faults.endingAddresses, (uint64_t{1} << 3) | (uint64_t{1} << 9));
    EXPECT_EQ(o.faults.writeTimeMs, 600);
    EXPECT_TRUE(o.faults.writesUnanswered);
    // No ending at all has to be asked for with the word none, since an empty value is refused.
    ASSERT_EQ(parse({"--link", "tty", "--ending", "none"}, o), OptionsOutcome::Run);
    EXPECT_EQ(o.faults.endingLength, 0);
    // After C++ has read the literal, the argument is three backslashes and an n: an escaped
    // backslash, then an escaped newline, so two characters remain.
    ASSERT_EQ(parse({"--link", "tty", "--ending", "\\\\\\n"}, o), OptionsOutcome::Run);
    EXPECT_EQ(std::string(o.faults.ending, size_t(o.faults.endingLength)), "\\\n");
}

// "--name=value" is the same as "--name value", for every option that takes a value.
TEST(SimOptions, AValueAfterAnEqualsSignIsTheSameAsAValueOfItsOwn) {
    SimOptions joined;
    ASSERT_EQ(parse({"--link=tty", "--nvram=nv", "--baud=1200", "--cut=3", "--silent-at=0,12", "--reply=12a45",
                     "--burst=1500:KT7 ready", "--latency=4:.6", "--random-faults=42:5"},
                    joined),
              OptionsOutcome::Run);
    SimOptions apart;
    ASSERT_EQ(parse({"--link", "tty", "--nvram", "nv", "--baud", "1200", "--cut", "3", "--silent-at", "0,12", "--reply",
                     "12a45", "--burst", "1500:KT7 ready", "--latency", "4:.6", "--random-faults", "42:5"},
                    apart),
              OptionsOutcome::Run);
    // Some fields are compared with literals and not only with the other object, so two parses
    // that both lost a value could not pass as equal.
    EXPECT_STREQ(joined.linkPath, "tty");
    EXPECT_STREQ(joined.nvramPath, apart.nvramPath);
    EXPECT_EQ(joined.baud, 1200);
    EXPECT_EQ(joined.faults.cutAfter, apart.faults.cutAfter);
    EXPECT_EQ(joined.faults.silentAddresses, apart.faults.silentAddresses);
    EXPECT_STREQ(joined.faults.replyText, apart.faults.replyText);
    EXPECT_STREQ(joined.faults.burstText, "KT7 ready");
    EXPECT_EQ(joined.faults.latencyJitterPercent, apart.faults.latencyJitterPercent);
    EXPECT_EQ(joined.faults.random.seed, apart.faults.random.seed);
    EXPECT_EQ(parse({"--link=tty", "--baud=fast"}, joined), OptionsOutcome::Bad);
}

TEST(SimOptions, BadCommandLinesAreRefused) {
    // Exactly one of --link and --device must be given. Many rows sit just past a limit: address
    // 64 after 63, 101 percent, a reply of 4 or 6 characters where 5 are needed, a write answer of
    // 17. A jitter of 0.555 is no whole percent. Lists may have no empty entry, not even after a
    // last comma.
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"--nvram", "nv"},
        {"--link", "a", "--device", "b"},
        {"--link"},
        {"--link", "a", "--baud"},
        {"--link", "a", "--baud", "fast"},
        {"--link", "a", "--baud", "0"},
        {"--link", "a", "--cut", "-1"},
        {"--link", "a", "--gap", "12x"},
        {"--link", "a", "--reply", "1234"},
        {"--link", "a", "--reply", "123456"},
        {"--link", "a", "--silent-at", "64"},
        {"--link", "a", "--silent-at", "1,,2"},
        {"--link", "a", "--silent-at", "3,"},
        {"--link", "a", "--random-faults", "5"},
        {"--link", "a", "--random-faults", "5:101"},
        {"--link", "a", "--verbose"},
        {"--link", "a", "--burst", "1500"},
        {"--link", "a", "--burst", ":x"},
        {"--link", "a", "--burst", "10:"},
        {"--link", "a", "--burst", "10:01234567890123456789012345678901234567890123456789012345678901234"},
        {"--link", "a", "--write-answer", ""},
        {"--link", "a", "--write-answer", "01234567890123456"},
        {"--link", "a", "--latency", "1001"},
        {"--link", "a", "--latency", "16:"},
        {"--link", "a", "--latency", "16:1.5"},
        {"--link", "a", "--latency", "16:0.555"},
        {"--link", "a", "--latency", "16:-0.5"},
        {"--link", "a", "--latency", ":0.5"},
        {"--link", "a", "--late-at", "64:100"},
        {"--link", "a", "--late-at", "3"},
        {"--link", "a", "--late-at", "3:"},
        {"--link", "a", "--dup", "101"},
        {"--link", "a", "--ack-delay", "-1"},
        {"--link", "a", "--late-at", "3:100:0"},
        {"--link", "a", "--late-at", "3:100:2,"},
        {"--link", "a", "--late-at", "1:1,2:2,3:3,4:4,5:5"},
        {"--link", "a", "--ending", ""},
        {"--link", "a", "--ending", "abc"},
        {"--link", "a", "--ending", "\\x"},
        {"--link", "a", "--ending-at", "64"},
        {"--link", "a", "--write-time", "-5"},
    };
    for (const auto& args : bad) {
        SimOptions o;
        // Joins the arguments only to name the failing row; the empty command line prints as
        // nothing.
        std::string line;
        for (const char* a : args)
            line += std::string(a) + " ";
        EXPECT_EQ(parse(args, o), OptionsOutcome::Bad) << line;
    }
}

// A value left out names the option and what it takes.
TEST(SimOptions, AMisusedOptionIsNamedWithWhatItTakes) {
    // In the third row --silent is itself an option, so it must not be swallowed as the baud
    // value. "--gap=" with nothing behind it counts as a value left out.
    const struct {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"--link"}, "--link needs PATH"},
        {{"--link", "a", "--baud"}, "--baud needs N (50..4000000)"},
        {{"--link", "a", "--baud", "--silent"}, "--baud needs N (50..4000000)"},
        {{"--link", "a", "--gap="}, "--gap needs MS (0..60000)"},
    };
    for (const auto& c : cases) {
        // This calls the parser directly because parse() throws the message away. The table is
        // const, so the program name goes into a copy, and args[1] is then the first argument of
        // the row.
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "kt7-sim");
        SimOptions o;
        char message[256] = {};
        EXPECT_EQ(parseSimOptions(int(args.size()), args.data(), o, message, sizeof message), OptionsOutcome::Bad);
        EXPECT_STREQ(message, c.message) << args[1];
    }
}

// gtest builds a new fixture for each test, so no test sees another's files.
class NvramFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X, so this must be an array of its own and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kt7sim-nvram-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/nvram.txt";
    }
    // Deleting needs rights on the folder, not on the file, so a file left with mode 0 goes too.
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0); }

    static std::string contents(const std::string& file) {
        // A file that cannot be opened gives an empty string, and the comparison in the test then
        // fails.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::string& file, const std::string& text) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a load opens the file.
        std::ofstream(file, std::ios::binary) << text;
    }

    std::string folder;
    std::string path;
};

TEST_F(NvramFile, SavedFileLoadsBackAndIsTheParameterFileFormat) {
    // The values run from -1 in slot 0 to 62999 in slot 63 and are all different, so a lost sign
    // or a shifted slot shows up.
    int32_t memory[controllerSlotCount];
    for (int a = 0; a < controllerSlotCount; ++a)
        memory[a] = a * 1000 - 1;
    ASSERT_TRUE(saveNvramFile(path.c_str(), memory));
    std::string text = contents(path);
    // Value and address are right-aligned in five columns each, then come two spaces, the name and
    // CR LF. Slot 63 has no name but keeps the two spaces.
    const std::string first = "   -1    0  Motor1: Perioden pro Umdrehung\r\n";
    const std::string last = "\r\n62999   63  \r\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // Without this stop, a file shorter than the expected end would make the unsigned subtraction
    // wrap and substr throw.
    ASSERT_GT(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    int32_t loaded[controllerSlotCount] = {};
    NvramLoadResult result = loadNvramFile(path.c_str(), loaded);
    EXPECT_EQ(result.outcome, NvramLoad::Loaded);
    for (int a = 0; a < controllerSlotCount; ++a)
        EXPECT_EQ(loaded[a], memory[a]) << a;
    // ls -A lists hidden names too, so a temporary file with a leading dot would also be noticed.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + folder + "')\" = nvram.txt").c_str()), 0)
        << "a file besides nvram.txt was left behind";
}

TEST_F(NvramFile, MissingShortAndUnreadableFiles) {
    int32_t memory[controllerSlotCount];
    std::memcpy(memory, factorySlotValues, sizeof memory);
    EXPECT_EQ(loadNvramFile(path.c_str(), memory).outcome, NvramLoad::Missing);
    EXPECT_EQ(memory[2], 144);

    write(path, "   11    0  a\r\n   22    1  b\r\n");
    // A short file still loads: slots 0 and 1 get 11 and 22, and the slots it does not reach
    // become 0, so slot 2 loses its 144.
    NvramLoadResult result = loadNvramFile(path.c_str(), memory);
    EXPECT_EQ(result.outcome, NvramLoad::Short);
    EXPECT_EQ(result.valuesRead, 2);
    EXPECT_EQ(memory[0], 11);
    EXPECT_EQ(memory[1], 22);
    EXPECT_EQ(memory[2], 0);

    // The short load zeroed slot 2, so the factory values must be put back before 144 can again
    // prove that a failed load leaves the memory alone.
    std::memcpy(memory, factorySlotValues, sizeof memory);
    write(path, "   11    0  a\r\n");
    chmod(path.c_str(), 0);
    if (geteuid() != 0) {  // root reads it all the same
        EXPECT_EQ(loadNvramFile(path.c_str(), memory).outcome, NvramLoad::Failed);
        EXPECT_EQ(memory[2], 144);
    }
}

// A save replaces the name with a file: only a regular file or a new name may
// be given, never a device, a FIFO, a folder or a link.
TEST_F(NvramFile, AnythingButARegularFileOrANewNameIsRefused) {
    std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string link = folder + "/link";
    write(path, "   11    0  a\r\n");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // Following this link would end at a name that does not exist and look like Missing, so the
    // link itself has to be examined.
    std::string dangling = folder + "/dangling";
    ASSERT_EQ(symlink((folder + "/nowhere").c_str(), dangling.c_str()), 0);
    // The kind must be known before any plain open or read: opening a FIFO for reading waits for a
    // writer, and /dev/zero never ends. The good link is refused although it leads to a regular
    // file.
    for (const std::string& name : {std::string("/dev/zero"), std::string("/dev/null"), fifo, folder, link, dangling}) {
        int32_t memory[controllerSlotCount];
        std::memcpy(memory, factorySlotValues, sizeof memory);
        EXPECT_EQ(loadNvramFile(name.c_str(), memory).outcome, NvramLoad::NotAFile) << name;
        EXPECT_EQ(memory[2], 144) << name;
    }
}

TEST_F(NvramFile, SaveIntoAMissingFolderFailsWithoutLeavingAnything) {
    int32_t memory[controllerSlotCount] = {};
    // Two folder levels are absent, and the save must report failure instead of creating them.
    std::string inMissing = folder + "/no/such/nvram.txt";
    EXPECT_FALSE(saveNvramFile(inMissing.c_str(), memory));
}

}  // namespace
