// kt7's write as the web page and the command use it, on a scripted line with
// a simulated controller and a made-up clock: what is sent when, what the
// hooks see, and that nothing is written unless the backup stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kt7/files.h"
#include "kt7/write_flow.h"
#include "platform/serial/serial_scripted.h"
#include "sim/controller.h"
#include "tests/lib/controller_peer.h"

using namespace platform;
using namespace core;
using namespace sim;
using namespace kt7;

namespace {

// The write commands the line carried, as "W 6   85".
std::vector<std::string> writeCommands() {
    std::vector<std::string> commands;
    const ScriptedLine& line = scriptedLine();
    // The read commands of the backup and the read-back are on the line too, so only writes that
    // begin with W are kept. The last byte, the line feed that ends a command, is cut off; the
    // check for empty guards both the look at the first byte and that cut.
    for (uint32_t i = 0; i < line.writeCount; ++i) {
        std::string bytes(reinterpret_cast<const char*>(line.sent) + line.writes[i].offset, line.writes[i].length);
        if (!bytes.empty() && bytes[0] == 'W') {
            commands.push_back(bytes.substr(0, bytes.size() - 1));
        }
    }
    return commands;
}

class WriteFlow : public ::testing::Test {
protected:
    void attach(const FaultPlan& faults) {
        resetScriptedLine();
        int32_t memory[controllerSlotCount];
        // Controller and file start out equal, slot 6 holding 86 in both, so the only differences
        // are those a test sets after calling attach.
        for (int address = 0; address < slotCount; ++address) {
            memory[address] = 80 + address;
            file.setValue(address, 80 + address);
        }
        initController(controller, characterTimeNs(1200), faults, memory, 0);
        scriptedLine().peer = answerFromController;
        // The line keeps a pointer to the fixture's controller, so replies come from the same
        // memory a test can look into afterwards.
        scriptedLine().peerContext = &controller;
        ASSERT_TRUE(openSession(session, "scripted"));
    }
    void TearDown() override {
        closeSession(session);
        std::remove(backup.c_str());
    }
    Controller controller;
    Session session;
    ConsoleBuffer file;
    // One file a test: ctest runs the tests of this file side by side.
    std::string backup =
        ::testing::TempDir() + "kt7-backup-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
};

TEST_F(WriteFlow, SendsOnlyTheDifferencesAfterTheBackupAndTheQuestion) {
    attach(FaultPlan{});
    file.setValue(6, 85);
    file.setValue(40, 7);
    file.setValue(49, 1);  // the controller's date: left alone
    std::vector<int> readDone;
    // No real count here: if the question were never asked, 99 would stay and fail the check for
    // 0.
    size_t writesWhenAsked = 99;
    WriteHooks hooks;
    hooks.reading = [&readDone](int done, int) { readDone.push_back(done); };
    hooks.confirm = [&](const WriteResult& plan) {
        writesWhenAsked = writeCommands().size();
        EXPECT_EQ((std::vector<int>{6, 40}), plan.toWrite);
        EXPECT_EQ(3u, plan.planned.differences.size());
        EXPECT_TRUE(plan.backupSaved);
        return true;
    };
    WriteResult result = writeParameterFile(session, file, WriteChoice{}, backup, hooks);
    EXPECT_EQ(exitDone, result.exit);
    EXPECT_EQ(0u, writesWhenAsked);
    // The address is padded to two characters and the value to six, and slots go out in ascending
    // order.
    EXPECT_EQ((std::vector<std::string>{"W 6    85", "W40     7"}), writeCommands());
    // 65 calls ending in 64 fit one pass that counts from 0 to 64.
    EXPECT_EQ(65u, readDone.size());
    EXPECT_EQ(64, readDone.back());
    EXPECT_EQ(std::vector<int>{}, result.verified.unanswered);
    EXPECT_EQ((std::vector<int>{49, 50}), result.verified.leftOut);
    // 80 + 49: the file's 1 never reached the controller.
    EXPECT_EQ(129, controller.memory[49]);
    FileRead saved = readParameters(backup, FileRules::Console);
    ASSERT_TRUE(saved.ok);
    // 80 + 6, the value from before the write; 85 here would mean the backup was taken too late or
    // from the file.
    EXPECT_EQ(86, saved.values.getValue(6));
}

TEST_F(WriteFlow, NothingIsSentWithoutTheBackupOrTheYes) {
    const struct {
        const char* label;
        // Bit n silences address n, so the second case loses slot 30 in the middle of the backup's
        // read.
        uint64_t silentAddresses;
        bool backupFolderMissing;
        bool answer;
        ExitCode exit;
    } cases[] = {
        {"declined", 0, false, false, exitDiffers},
        {"backup read fails", uint64_t(1) << 30, false, true, exitTransferFailed},
        {"backup save fails", 0, true, true, exitFileFailed},
    };
    for (const auto& c : cases) {
        FaultPlan faults;
        faults.silentAddresses = c.silentAddresses;
        attach(faults);
        // Must follow attach, which sets the file back to the controller's values.
        file.setValue(6, 85);
        WriteHooks hooks;
        bool asked = false;
        hooks.confirm = [&](const WriteResult&) {
            asked = true;
            return c.answer;
        };
        std::string path = c.backupFolderMissing ? ::testing::TempDir() + "no-such-folder/b.txt" : backup;
        WriteResult result = writeParameterFile(session, file, WriteChoice{}, path, hooks);
        EXPECT_EQ(c.exit, result.exit) << c.label;
        EXPECT_EQ(std::vector<std::string>{}, writeCommands()) << c.label;
        // Only the declined case gets as far as the question. The other two would say yes but must
        // fail before it, so a new case that is asked and agrees needs a different check.
        EXPECT_EQ(c.answer == false, asked) << c.label;
        closeSession(session);
        // Keeps one case's backup from being there for the next.
        std::remove(backup.c_str());
    }
}

TEST_F(WriteFlow, AnUnconfirmedSlotStopsTheWrite) {
    FaultPlan faults;
    faults.noStore = true;
    attach(faults);
    file.setValue(6, 85);
    file.setValue(7, 85);
    // With no confirm hook the write goes ahead unasked.
    WriteResult result = writeParameterFile(session, file, WriteChoice{}, backup, WriteHooks{});
    EXPECT_EQ(exitTransferFailed, result.exit);
    EXPECT_EQ(6, result.written.failedAt);
    // Slot 6 is tried three times because its read-back never shows 85; slot 7 differs too but is
    // never sent.
    EXPECT_EQ((std::vector<std::string>{"W 6    85", "W 6    85", "W 6    85"}), writeCommands());
}

}  // namespace
