#pragma once
// A write of a parameter file into the controller, as `kt7 write` and the web
// page make it: read the controller and save that as the backup, work out the
// slots that differ, ask, write only those (each confirmed by its read-back),
// then verify all 64. Nothing is written unless the backup read and save
// both succeeded.
#include <functional>
#include <string>
#include <vector>

#include "kt7/compare.h"
#include "kt7/session.h"

namespace kt7 {

struct WriteResult {
    ExitCode exit = exitDone;
    std::string backupPath;
    bool backupSaved = false;
    int backupError = 0;       // the system's error when the backup could not be saved
    ControllerRead before;     // the controller's contents before the write
    Comparison planned;        // controller (a) against the file (b)
    std::vector<int> toWrite;  // the slots to send, ascending
    bool declined = false;     // the question was answered no
    WriteOutcome written;
    ControllerRead after;  // the closing read of all 64
    Comparison verified;   // after (a) against the file (b)
};

struct WriteHooks {
    Progress reading;  // the backup read
    Progress writing;
    Progress verifying;
    // Asked once the plan stands and before anything is sent; false stops.
    // Not asked when there is nothing to write.
    std::function<bool(const WriteResult&)> confirm;
    // Asked after each slot written; true stops the write there.
    std::function<bool()> stopWriting;
    // Asked after each slot of the backup read and the verify; true stops that read there.
    std::function<bool()> stopReading;
};

// `backupPath` empty: kt7-backup-<port>-<date>-<time>.txt in the working folder.
WriteResult writeParameterFile(Session& session, const core::ConsoleBuffer& file, WriteChoice choice,
                               const std::string& backupPath, const WriteHooks& hooks);

}  // namespace kt7
