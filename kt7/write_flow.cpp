/*
 * Takes a parameter file into the controller in stages: back up, compare, ask, write, read back.
 * Each stage fills its part of one WriteResult and sets exit when it fails. The flow then returns
 * at once, so the fields of stages not reached keep their defaults. The saved backup and the plan
 * rest on the same read of the controller.
 */
#include "kt7/write_flow.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "kt7/files.h"
#include "platform/process/local_time.h"

using namespace platform;
using namespace core;

namespace kt7 {

namespace {

std::tm localNow() {
    return localTimeOf(std::time(nullptr));
}

bool backUp(Session& session, WriteResult& result, const std::string& backupPath, WriteChoice choice,
            const WriteHooks& hooks) {
    // One failed slot ends the flow here: a backup with a gap could not put the whole controller
    // back.
    result.before = readSlots(session, allAddresses(), OnFailure::Stop, hooks.reading, hooks.stopReading);
    if (!result.before.failed.empty() || result.before.stopped) {
        result.exit = exitTransferFailed;
        return false;
    }
    // The reason for a failed save is taken from errno below; cleared here, it cannot pass on an
    // error left by an earlier call.
    errno = 0;
    if (backupPath.empty()) {
        std::tm now = localNow();
        result.backupPath = saveBackupUnderFreeName(session.portName, now, result.before.values);
        result.backupSaved = !result.backupPath.empty();
        // A failed save still names the file it tried to make.
        result.backupPath = result.backupSaved ? result.backupPath : backupFileName(session.portName, now);
    } else {
        result.backupPath = backupPath;
        result.backupSaved = saveBackup(backupPath, result.before.values, choice.replaceBackup) == BackupSave::Saved;
    }
    if (!result.backupSaved) {
        result.backupError = errno;
        result.exit = exitFileFailed;
        return false;
    }
    return true;
}

void verifyAll(Session& session, WriteResult& result, const ConsoleBuffer& file, WriteChoice choice,
               const WriteHooks& hooks) {
    // Unlike the backup read, this one goes on past a failed slot, so the remaining slots are
    // still compared.
    result.after = readSlots(session, allAddresses(), OnFailure::GoOn, hooks.verifying, hooks.stopReading);
    if (result.after.stopped) {
        result.exit = exitTransferFailed;
        return;
    }
    result.verified = compareSlots(result.after.values, file, result.after.failed, clockSlotsLeftOut(choice));
    // Unanswered slots outrank differences: with one slot unanswered and two differing, exit is
    // exitTransferFailed, not exitDiffers.
    if (!result.verified.unanswered.empty()) {
        result.exit = exitTransferFailed;
    } else if (!result.verified.differences.empty()) {
        result.exit = exitDiffers;
    }
}

}  // namespace

WriteResult writeParameterFile(Session& session, const ConsoleBuffer& file, WriteChoice choice,
                               const std::string& backupPath, const WriteHooks& hooks) {
    WriteResult result;
    if (!backUp(session, result, backupPath, choice, hooks)) {
        return result;
    }
    result.planned = compareSlots(result.before.values, file);
    result.toWrite = slotsToWrite(result.before.values, file, choice);
    // The file asks for no change: exit is still exitDone and the backup stays on disk.
    if (result.toWrite.empty()) {
        return result;
    }
    if (hooks.confirm && !hooks.confirm(result)) {
        result.declined = true;
        result.exit = exitDiffers;
        std::remove(result.backupPath.c_str());  // nothing written: nothing to put back
        return result;
    }
    result.written = writeSlots(session, file, result.toWrite, hooks.writing, hooks.stopWriting);
    if (result.written.failedAt >= 0 || result.written.stopped) {
        result.exit = exitTransferFailed;
        return result;
    }
    verifyAll(session, result, file, choice, hooks);
    return result;
}

}  // namespace kt7
