#pragma once
// The bench page's transfers in the service record: each read, verify, write
// and put back becomes one record, as kt7's own commands keep them, with the
// login name (or serve's --by) and the note the Write dialog asked for. The
// record is kept once the transfer has ended and never changes it: a record
// that cannot be kept is said in the transfer's outcome, and nothing else.
#include <cstdint>
#include <string>
#include <nlohmann/json.hpp>

#include "kt7/command_record.h"
#include "kt7/options.h"

namespace kt7 {

struct Bench;

struct BenchRecording {
    Options options;  // serve's own: --record, --no-record, --controller, --by
    RecordPlace place;
    RunRecord run;             // the transfer under way; touched only while the port is held
    int exitCode = 0;          // kt7's exit status for the transfer under way
    int64_t loadedRecord = 0;  // the record last loaded into the buffer, named "@ID" in the table
    std::string loadedHash;    // its values' contentHash
};

void initBenchRecording(BenchRecording& recording, const Options& options);

// Called with the port held: the transfer's record begins before it talks to
// the controller, and is kept when it has ended; endBenchRecord tells the
// outcome whether it was kept ("record": id) or why not ("notRecorded", and
// the message says so too).
void beginBenchRecord(Bench& bench, const char* operation);
void endBenchRecord(Bench& bench, nlohmann::json& outcome);

// The longest note a write takes from the page.
constexpr size_t recordNoteLimit = 500;
// The write request's "note": absent is none; false when it is no text or too long.
bool parseRecordNote(const nlohmann::json& request, std::string& note);

// The values a read or verify walked over; `ok`: the page tells it as done.
// A whole walk that is not (a verify's differences) ends as kt7's "differences found".
void keepBenchRead(Bench& bench, const ControllerRead& read, bool ok);

// The record's name of the table's file column, when it holds a record.
std::string recordSourceName(int64_t id);
// A write's source: the file or record loaded, and when the buffer still
// holds exactly that record, the write is a restore of it.
// `ok`: the page tells the write as done.
void keepBenchWrite(Bench& bench, const WriteResult& result, const std::string& note, bool ok);

}  // namespace kt7
