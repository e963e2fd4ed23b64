/*
 * Opens the service record and holds the SQLite helpers and value conversions that its other code
 * builds on. openRecordStore opens the connection, then prepareFile checks whose file it is before
 * anything is written, switches it to the write-ahead log and has older schemas migrated. Trouble
 * travels as false plus words in store.problem, which problemWords makes from SQLite's codes. Slot
 * values go between RecordedValues, a ConsoleBuffer for hashing, and a comma-separated text
 * column.
 */
#include "kt7/record/record_store.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "kt7/files.h"
#include "kt7/record/record_schema.h"
#include "kt7/record/record_sql.h"
#include "kt7/record/sha256.h"
#include "platform/process/user_places.h"

namespace kt7 {

namespace fs = std::filesystem;

namespace {

constexpr char recordFolder[] = "kt7";
constexpr char recordFileName[] = "service-record.sqlite";

// Needs the connection still open, since the system error and the default message are read from
// it; callers therefore make the words before closing.
std::string problemWords(RecordStore& store, int code) {
    const std::string& path = store.path;
    // SQLite says "disk I/O error" for any failed write: the system's error tells which.
    int systemError = store.db != nullptr ? sqlite3_system_errno(store.db) : 0;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff gives 10, SQLITE_IOERR. Recoding a full disk or a read-only file system here lets the
    // switch below pick the right words.
    if ((code & 0xff) == SQLITE_IOERR && systemError == ENOSPC) {
        code = SQLITE_FULL;
    } else if ((code & 0xff) == SQLITE_IOERR && systemError == EROFS) {
        code = SQLITE_READONLY;
    }
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return path + " is locked by another program";
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return path + " is damaged or no service record (left as it is)";
    case SQLITE_READONLY:
        return path + " is read-only";
    case SQLITE_FULL:
        return "the disk of " + path + " is full";
    case SQLITE_CANTOPEN:
        return "cannot open " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    default:
        return path + ": " + (store.db != nullptr ? sqlite3_errmsg(store.db) : sqlite3_errstr(code));
    }
}

// Closing leaves store.problem alone, so the caller can still read the reason after the connection
// is gone.
bool refuse(RecordStore& store, const std::string& problem) {
    store.problem = problem;
    closeRecordStore(store);
    return false;
}

bool makeFolderOf(RecordStore& store) {
    // A bare file name has an empty parent path and needs no folder.
    fs::path folder = fs::path(store.path).parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::exists(folder, error)) {
        fs::create_directories(folder, error);
        if (error) {
            store.problem = "cannot make the folder " + folder.string() + ": " + error.message();
            return false;
        }
    }
    return true;
}

bool queryNumber(RecordStore& store, const char* sql, int64_t* number) {
    Statement statement(store, sql);
    if (!statement.ok() || statement.step() != SQLITE_ROW) {
        return failed(store);
    }
    *number = statement.number(0);
    return true;
}

// Filled by readFileMarks; prepareFile decides from it whether the file may be touched.
struct FileMarks {
    int64_t version = 0;
    bool ours = false;
};

// The schema version and whose file it is, in one statement: one snapshot,
// so that another kt7 making the tables meanwhile is seen whole or not at
// all. A file of version 0 is ours only while it is empty: tables of another
// program are never built upon.
bool readFileMarks(RecordStore& store, FileMarks& marks) {
    Statement statement(store,
                        "SELECT (SELECT user_version FROM pragma_user_version),"
                        " (SELECT application_id FROM pragma_application_id), (SELECT count(*) FROM sqlite_master)");
    if (!statement.ok() || statement.step() != SQLITE_ROW) {
        return failed(store);
    }
    marks.version = statement.number(0);
    // A file just created has version 0 and no tables, so it is ours. With version 0 and three
    // tables it is not, and with version 5 the application id decides.
    marks.ours = marks.version == 0 ? statement.number(2) == 0 : statement.number(1) == recordApplicationId;
    return true;
}

// The switch to the write-ahead log takes the file for itself and, unlike
// other steps, does not wait for another program that holds it: tried again
// within the same bound.
bool useWriteAheadLog(RecordStore& store) {
    constexpr int pauseMilliseconds = 10;
    // Tries at 0, 10, 20 and so on up to 1500 ms of pauses: 151 attempts with 150 pauses between
    // them. Time spent inside SQLite is not counted.
    for (int waited = 0;; waited += pauseMilliseconds) {
        Statement statement(store, "PRAGMA journal_mode=WAL");
        // A statement that could not be prepared has no step code, so the connection's last error
        // stands in for it.
        int code = statement.ok() ? statement.step() : sqlite3_errcode(store.db);
        if (code == SQLITE_ROW) {
            return true;
        }
        // Extended codes are switched on, so the mask is needed to see every kind of busy. Other
        // errors would not pass by waiting and end the loop at once.
        if ((code & 0xff) != SQLITE_BUSY || waited >= recordBusyMilliseconds) {
            return failed(store);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
    }
}

// The order matters: the ownership and version checks only read, so a foreign or newer file is
// refused before the journal mode or the tables change.
bool prepareFile(RecordStore& store, RecordAccess access) {
    FileMarks marks;
    if (!readFileMarks(store, marks)) {
        return false;
    }
    int64_t version = marks.version;
    if (!marks.ours) {
        store.problem = store.path + " is an SQLite file of another program, no service record (left as it is)";
        return false;
    }
    if (version > recordSchemaVersion) {
        store.problem = store.path + " was made by a newer kt7 (schema " + std::to_string(version) + ")";
        return false;
    }
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // made at each open and before the migration begins one.
    if (!execute(store, "PRAGMA foreign_keys=ON")) {
        return false;
    }
    // SQLite falls back to read-only when a file asked for read-write is write-protected, so the
    // real state is asked for here.
    bool readOnly = sqlite3_db_readonly(store.db, "main") == 1;
    // A write-protected file will do only for reading and only at the current schema: one of
    // version 1 is refused even for RecordAccess::ReadOnly, as it cannot be migrated.
    if (readOnly && (access == RecordAccess::Append || version < recordSchemaVersion)) {
        store.problem = store.path + " is read-only";
        return false;
    }
    // Comes before migrateRecordFile because the switch to the write-ahead log cannot be made
    // inside a transaction.
    if (!readOnly && !useWriteAheadLog(store)) {
        return false;
    }
    return version == recordSchemaVersion || migrateRecordFile(store);
}

}  // namespace

// The first source that applies wins, and an empty option or environment value counts as not
// given. At most one of off, path and problem is set.
RecordPlace recordPlace(bool noRecord, const std::string& recordOption, const char* environmentValue) {
    RecordPlace place;
    if (noRecord) {
        place.off = true;
    } else if (!recordOption.empty()) {
        place.path = recordOption;
    } else if (environmentValue != nullptr && environmentValue[0] != '\0') {
        place.path = environmentValue;
    } else {
        std::string folder = platform::userDataFolder();
        if (folder.empty()) {
            place.problem = "no data folder is known for this user (give --record FILE)";
        } else {
            place.path = (fs::path(folder) / recordFolder / recordFileName).string();
        }
    }
    return place;
}

bool openRecordStore(RecordStore& store, const std::string& path, RecordAccess access) {
    // Lets a store be opened again on another path without leaking its first connection.
    closeRecordStore(store);
    store.path = path;
    store.problem.clear();
    std::error_code error;
    // Checked ahead so that a missing record gets its own words instead of SQLite's failure to
    // open.
    if (access == RecordAccess::ReadOnly && !fs::exists(path, error)) {
        store.problem = "there is no service record at " + path + " yet";
        return false;
    }
    if (access == RecordAccess::Append && !makeFolderOf(store)) {
        return false;
    }
    // Read access also asks for read-write, since prepareFile may have to switch the journal mode
    // or migrate an older file. Only Append may create the file.
    int flags = SQLITE_OPEN_READWRITE | (access == RecordAccess::Append ? SQLITE_OPEN_CREATE : 0);
    // problemWords adds errno to a failed open; clearing it keeps an earlier, unrelated error out
    // of the message.
    errno = 0;
    int code = sqlite3_open_v2(path.c_str(), &store.db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and refuse closes it.
        return refuse(store, problemWords(store, code));
    }
    sqlite3_extended_result_codes(store.db, 1);
    // Set before prepareFile, whose first query can already meet a lock.
    sqlite3_busy_timeout(store.db, recordBusyMilliseconds);
    if (!prepareFile(store, access)) {
        return refuse(store, store.problem);
    }
    return true;
}

RecordStore::~RecordStore() {
    closeRecordStore(*this);
}

// Can be called twice, as the destructor does after an explicit close: the pointer is cleared.
// Path and problem stay.
void closeRecordStore(RecordStore& store) {
    if (store.db != nullptr) {
        sqlite3_close_v2(store.db);
        store.db = nullptr;
    }
}

// 0 is a file without tables yet, -1 a failed query with store.problem set.
int recordFileVersion(RecordStore& store) {
    int64_t version = -1;
    return queryNumber(store, "PRAGMA user_version", &version) ? static_cast<int>(version) : -1;
}

std::string contentHash(const core::ConsoleBuffer& values) {
    return sha256Hex(parameterFileText(values));
}

core::ConsoleBuffer bufferOf(const RecordedValues& values) {
    core::ConsoleBuffer buffer;
    for (int address = 0; address < core::slotCount; ++address) {
        buffer.setValue(address, values.slots[address].answered ? values.slots[address].value : 0);
    }
    return buffer;
}

// Marks every slot answered, then clears the silent ones. The addresses in `silent` index the
// array directly and must lie from 0 to core::slotCount - 1.
RecordedValues recordedValuesOf(const core::ConsoleBuffer& values, const std::vector<int>& silent) {
    RecordedValues recorded;
    recorded.present = true;
    for (int address = 0; address < core::slotCount; ++address) {
        recorded.slots[address] = {true, values.getValue(address)};
    }
    for (int address : silent) {
        recorded.slots[address] = {};
    }
    return recorded;
}

// --- the helpers of record_sql.h --------------------------------------------

Statement::Statement(RecordStore& store, const char* sql) {
    // Compiles only the first statement of the text; SQL with several statements goes through
    // execute instead.
    if (sqlite3_prepare_v2(store.db, sql, -1, &handle, nullptr) != SQLITE_OK) {
        handle = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(handle);
}

void Statement::bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // valuesColumn can be bound.
    sqlite3_bind_text(handle, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, int64_t number) {
    sqlite3_bind_int64(handle, index, number);
}

void Statement::bindNull(int index) {
    sqlite3_bind_null(handle, index);
}

int Statement::step() {
    return sqlite3_step(handle);
}

std::string Statement::text(int column) const {
    const unsigned char* text = sqlite3_column_text(handle, column);
    // NULL and empty text both come back as ""; isNull tells them apart. The copy is needed
    // because SQLite's pointer ends with the next step.
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

int64_t Statement::number(int column) const {
    return sqlite3_column_int64(handle, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(handle, column) == SQLITE_NULL;
}

// Call it right after the failing call: another SQLite call on the same connection may replace the
// error it reads.
bool failed(RecordStore& store) {
    store.problem = problemWords(store, store.db != nullptr ? sqlite3_extended_errcode(store.db) : SQLITE_CANTOPEN);
    return false;
}

bool execute(RecordStore& store, const char* sql) {
    // sqlite3_exec runs the statements in turn and stops at the first error, so a schema step that
    // fails midway has already done part of its work and needs the caller's rollback.
    return sqlite3_exec(store.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || failed(store);
}

bool beginWrite(RecordStore& store) {
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // what the transaction then reads stays true until it commits.
    return execute(store, "BEGIN IMMEDIATE");
}

bool commitWrite(RecordStore& store) {
    if (execute(store, "COMMIT")) {
        return true;
    }
    std::string problem = store.problem;
    // A COMMIT that fails, for instance as busy, can leave the transaction open, and it would
    // block the next BEGIN.
    rollBack(store);
    store.problem = problem;
    return false;
}

void rollBack(RecordStore& store) {
    // Autocommit is off only inside a transaction. SQLite ends some transactions itself after an
    // error, and commitWrite may have rolled back already; a second call then does nothing.
    if (sqlite3_get_autocommit(store.db) == 0) {
        sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// Slots of 5, silent and -3 begin the column as "5,,-3,". Values that are present but all silent
// give commas alone, unlike the "" of absent values.
std::string valuesColumn(const RecordedValues& values) {
    if (!values.present) {
        return "";
    }
    std::string column;
    for (int address = 0; address < core::slotCount; ++address) {
        if (address > 0) {
            column += ',';
        }
        if (values.slots[address].answered) {
            column += std::to_string(values.slots[address].value);
        }
    }
    return column;
}

// The caller says whether values are present, usually from the column being NULL or not. Fields
// that are empty or missing leave their slot unanswered.
RecordedValues valuesFromColumn(const std::string& column, bool present) {
    RecordedValues values;
    values.present = present;
    for (int address = 0; present && address < core::slotCount; ++address) {
        int32_t value = 0;
        if (slotOfColumn(column, address, &value)) {
            values.slots[address] = {true, value};
        }
    }
    return values;
}

// Skips `address` commas, then reads up to the next. In "5,,-3" address 2 starts at index 3 and
// gives -3; address 1 starts on a comma and is silent; address 3 finds no further comma. `value`
// is left alone when the result is false.
bool slotOfColumn(const std::string& column, int address, int32_t* value) {
    size_t start = 0;
    for (int field = 0; field < address; ++field) {
        start = column.find(',', start);
        if (start == std::string::npos) {
            return false;
        }
        ++start;
    }
    // A silent last slot leaves the start at the end of the text, which must be tested before the
    // character is looked at.
    if (start >= column.size() || column[start] == ',') {
        return false;
    }
    *value = static_cast<int32_t>(std::strtol(column.c_str() + start, nullptr, 10));
    return true;
}

}  // namespace kt7
