#pragma once
// The service record: every transfer kt7 and the bench page make, kept in one
// SQLite file per user, with who, when and why. The record never decides a
// transfer: each call here reports its trouble in words (RecordStore::problem)
// and the caller goes on as without a record. A damaged file is left as it is.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/parameter_buffer.h"

struct sqlite3;

namespace kt7 {

// How long a call waits for another program that holds the file locked.
constexpr int recordBusyMilliseconds = 1500;
// The schema this code writes; older files are brought up to it on open.
constexpr int recordSchemaVersion = 2;

// One slot as read: a silent slot is no value.
struct SlotReading {
    bool answered = false;
    int32_t value = 0;
};
struct RecordedValues {
    bool present = false;  // false: the operation read no values (a refused write, a port that did not open)
    SlotReading slots[core::slotCount];
};

// A slot a write sent: the controller's value before, the value sent, and
// whether its read-back confirmed it.
struct SlotSent {
    int address = 0;
    int32_t before = 0;
    int32_t sent = 0;
    bool confirmed = false;
};

struct Record {
    int64_t id = 0;              // 0 until appended
    std::time_t time = 0;        // UTC
    std::string operation;       // read, show, diff, verify, write, restore, get, set, import
    std::string outcome;         // in words: "done", "2 slots differ", "slot 7 did not answer"
    int exitCode = 0;            // kt7's exit status for it
    std::string port;            // as the technician gave it; for an import the file's path
    std::string portIdentity;    // stable where the system has one: usb:SERIAL, by-id name, URL; else the device
    std::string controller;      // its name; empty: none yet (kept under portIdentity)
    std::string person;          // login name or --by
    std::string note;            // --note
    std::string program;         // "kt7 1.2.0"
    RecordedValues values;       // the controller as it stood at the end (a write: the verify read)
    RecordedValues before;       // a write: the backup read before it; else not present
    std::vector<SlotSent> sent;  // a write or set: each slot sent, ascending
    std::string backupPath;      // a write: the backup it made
    std::string sourceName;      // a write: the file or record ("@12") written from
    std::string sourceHash;      // its values' contentHash
    int64_t restoreOf = 0;       // a write of a record: that record's id
};

struct RecordStore {
    sqlite3* db = nullptr;
    std::string path;
    std::string problem;  // why the last call failed, in words; empty when it did not

    // A store closes itself when it goes, on every way out of a command; it
    // owns its connection and is never copied.
    RecordStore() = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    ~RecordStore();
};

// Where the record lives: --no-record (off), --record FILE, KT7_RECORD, or
// the user's data folder ($XDG_DATA_HOME/kt7/service-record.sqlite, else
// ~/.local/share/kt7/..., %LOCALAPPDATA%\kt7\... on Windows).
struct RecordPlace {
    bool off = false;
    std::string path;     // empty with off, or when no data folder is known
    std::string problem;  // why there is no path
};
RecordPlace recordPlace(bool noRecord, const std::string& recordOption, const char* environmentValue);

enum class RecordAccess {
    Append,    // made with its folder when missing; brought to recordSchemaVersion
    ReadOnly,  // must exist; never written (history, reports)
};
// False with store.problem set ("the record is locked by another program",
// "... is not a service record (damaged?)", "the disk is full", ...). The
// store is closed again then.
bool openRecordStore(RecordStore& store, const std::string& path, RecordAccess access);
void closeRecordStore(RecordStore& store);
// The schema version of an open file (PRAGMA user_version).
int recordFileVersion(RecordStore& store);

// The record's name for the values: the SHA-256 of their parameter file
// text, in hex; a file and a record of the same values share it.
std::string contentHash(const core::ConsoleBuffer& values);
// The values a record holds, silent slots as 0.
core::ConsoleBuffer bufferOf(const RecordedValues& values);
RecordedValues recordedValuesOf(const core::ConsoleBuffer& values, const std::vector<int>& silent = {});

// Appends the record in one transaction; its id in record.id. The controller
// named there is made when new; with none, the name bound to portIdentity
// (if any) is taken.
bool appendRecord(RecordStore& store, Record& record);
// Puts `record` in the place of the one with its id (a transfer's record
// begun before it, so that a program killed meanwhile leaves its trace).
bool replaceRecord(RecordStore& store, Record& record);

// --- reading ----------------------------------------------------------------

struct RecordFilter {
    std::string controller;    // a name; empty: any
    std::string portIdentity;  // empty: any
    std::time_t since = 0;     // 0: from the first
    int address = -1;          // >= 0: only records that read or sent this slot
};
// Oldest first, with the slots sent but not the values read: values.present
// and before.present tell whether the record holds them (getRecord reads them).
bool listRecords(RecordStore& store, const RecordFilter& filter, std::vector<Record>& records);
// One whole record; false with problem "no record @ID" when there is none.
bool getRecord(RecordStore& store, int64_t id, Record& record);

// A slot's story: its value in every record that knows it, oldest first,
// with the record that changed it where a write sent it.
struct SlotEvent {
    int64_t recordId = 0;
    std::time_t time = 0;
    std::string operation;
    std::string person;
    std::string note;
    bool answered = false;
    int32_t value = 0;
    bool sentHere = false;  // this record wrote the slot
    int32_t before = 0;     // with sentHere: the value it replaced
};
bool slotStory(RecordStore& store, const RecordFilter& filter, int address, std::vector<SlotEvent>& story);

// "@12", "@last" (the newest record that read all 64 values: not a get),
// "@NAME:last" (that controller's newest such record). False with problem set when the
// word names none; isRecordReference says whether it is meant as one.
bool isRecordReference(const std::string& word);
bool resolveRecord(RecordStore& store, const std::string& word, int64_t* id);

// --- controllers ------------------------------------------------------------

struct Controller {
    std::string name;
    std::vector<std::string> portIdentities;  // bound to it by `kt7 name PORT NAME`
    int64_t lastRecordId = 0;                 // 0: none yet
    std::time_t lastTime = 0;
    std::string lastOperation;
};
bool listControllers(RecordStore& store, std::vector<Controller>& controllers);
// The name bound to a port identity; empty when none.
std::string controllerOfIdentity(RecordStore& store, const std::string& portIdentity);
// Binds the port identity to the name (made when new; an earlier binding of
// that identity is replaced); its unnamed records take the name.
bool nameIdentity(RecordStore& store, const std::string& portIdentity, const std::string& name);
// Gives the record the name (made when new).
bool nameRecord(RecordStore& store, int64_t id, const std::string& name);

// --- the guard ----------------------------------------------------------------

// The records whose values (read, or a write's before) have this contentHash,
// newest first, with their controllers' names.
bool recordsWithHash(RecordStore& store, const std::string& hash, std::vector<Record>& records);
// Each named controller's newest record with values and how many slots of it
// differ from `values` (the clock slots left out), fewest first.
struct ControllerLikeness {
    std::string name;
    int64_t recordId = 0;
    std::time_t time = 0;
    int differing = 0;
};
bool likenessToControllers(RecordStore& store, const core::ConsoleBuffer& values,
                           std::vector<ControllerLikeness>& likeness);

}  // namespace kt7
