#pragma once
// What kt7's commands keep in the service record: each run that talks to a
// controller becomes one record, appended when the run ends. The record
// never changes a run: a record that cannot be kept is one line on standard
// error, and the run ends as it would without it.
#include <string>

#include "core/parameter_buffer.h"
#include "kt7/commands.h"
#include "kt7/options.h"
#include "kt7/record/record_store.h"
#include "kt7/session.h"
#include "kt7/write_flow.h"

namespace kt7 {

struct RunRecord {
    bool wanted = false;       // not --no-record
    bool transferred = false;  // the port opened: there is something to keep
    RecordPlace place;
    Record record;
    std::string outcome;  // the outcome's words where the exit status's say too little
};

// The record's place from --no-record, --record and KT7_RECORD.
RecordPlace recordPlaceOf(const Options& options);
// The port's identity in the record: a serial device server's name as given,
// else the system's stable name of the port (KT7_SYS_ROOT and KT7_DEV_ROOT
// stand in for /sys and /dev).
std::string recordIdentityOf(const std::string& port);

// A run's record, begun before the port opens: who, the port and its controller's name.
RunRecord beginRunRecord(const Options& options, const char* operation, const std::string& port);
// The slots a read walked over: those that answered, the others silent.
void keepValuesRead(RunRecord& run, const ControllerRead& read);
// A write's backup, slots sent and verify.
void keepWrite(RunRecord& run, const WriteResult& result);
// Appends the record (when wanted and something was transferred), with the
// exit status and the outcome in words (run.outcome, else the status's).
void endRunRecord(RunRecord& run, int exitCode, const Io& io);

// Opens the run's record, or says why not; false then.
bool openRunRecord(const Options& options, const Io& io, RecordStore& store, RecordAccess access);
// The values of a record named @ID, @last or @NAME:last; false, said, when none.
bool loadRecordValues(const Options& options, const Io& io, const std::string& word, core::ConsoleBuffer& values,
                      Record* found = nullptr);

// The outcome words of an exit status.
const char* outcomeWords(int exitCode);

}  // namespace kt7
