#include "kt7/write_flow.h"

#include <ctime>

#include "kt7/files.h"
#include "platform/local_time.h"

namespace {

std::tm localNow() {
    return localTimeOf(std::time(nullptr));
}

bool backUp(Session& session, WriteResult& result, const std::string& backupPath, const WriteHooks& hooks) {
    result.before = readSlots(session, allAddresses(), OnFailure::Stop, hooks.reading, hooks.stopReading);
    if (!result.before.failed.empty() || result.before.stopped) {
        result.exit = exitTransferFailed;
        return false;
    }
    result.backupPath = backupPath.empty() ? freeBackupName(session.portName, localNow()) : backupPath;
    result.backupSaved = saveParameters(result.backupPath, result.before.values);
    if (!result.backupSaved) {
        result.exit = exitFileFailed;
        return false;
    }
    return true;
}

void verifyAll(Session& session, WriteResult& result, const ConsoleBuffer& file, WriteChoice choice,
               const WriteHooks& hooks) {
    result.after = readSlots(session, allAddresses(), OnFailure::GoOn, hooks.verifying, hooks.stopReading);
    if (result.after.stopped) {
        result.exit = exitTransferFailed;
        return;
    }
    result.verified = compareSlots(result.after.values, file, result.after.failed, clockSlotsLeftOut(choice));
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
    if (!backUp(session, result, backupPath, hooks)) {
        return result;
    }
    result.planned = compareSlots(result.before.values, file);
    result.toWrite = slotsToWrite(result.before.values, file, choice);
    if (result.toWrite.empty()) {
        return result;
    }
    if (hooks.confirm && !hooks.confirm(result)) {
        result.declined = true;
        result.exit = exitDiffers;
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
