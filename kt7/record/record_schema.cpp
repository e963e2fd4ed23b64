/*
 * Brings a record file up to the current schema. migrateRecordFile takes the write lock, reads the
 * version from the file and runs the remaining steps through applyStep, which ends each one by
 * writing its number to user_version. Step 2 also computes hashes for rows already there. Tables,
 * hashes, version and application id share one transaction, so a failure anywhere undoes the whole
 * upgrade.
 */
#include "kt7/record/record_schema.h"

#include <string>

#include "kt7/record/record_sql.h"

namespace kt7 {

namespace {

// A record's values are one text column of 64 fields: a tenth of the room
// of a row per slot, and a slot's story reads one column per record.
constexpr char schemaVersion1[] = R"sql(
CREATE TABLE controllers(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE port_names(
    identity TEXT PRIMARY KEY,
    controller_id INTEGER NOT NULL REFERENCES controllers(id)
);
CREATE TABLE records(
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    operation TEXT NOT NULL,
    outcome TEXT NOT NULL,
    exit_code INTEGER NOT NULL,
    port TEXT NOT NULL,
    port_identity TEXT NOT NULL,
    controller_id INTEGER REFERENCES controllers(id),
    person TEXT NOT NULL,
    note TEXT NOT NULL,
    program TEXT NOT NULL,
    slot_values TEXT,
    values_before TEXT,
    backup_path TEXT NOT NULL,
    source_name TEXT NOT NULL,
    restore_of INTEGER REFERENCES records(id)
);
CREATE INDEX records_by_controller ON records(controller_id, id);
CREATE INDEX records_by_identity ON records(port_identity, id);
CREATE TABLE slots_sent(
    record_id INTEGER NOT NULL REFERENCES records(id),
    address INTEGER NOT NULL CHECK(address BETWEEN 0 AND 63),
    value_before INTEGER NOT NULL,
    value_sent INTEGER NOT NULL,
    confirmed INTEGER NOT NULL,
    PRIMARY KEY(record_id, address)
) WITHOUT ROWID;
)sql";

// Version 2: the content hashes that find a file's or record's controller.
constexpr char schemaVersion2[] = R"sql(
ALTER TABLE records ADD COLUMN values_hash TEXT;
ALTER TABLE records ADD COLUMN before_hash TEXT;
ALTER TABLE records ADD COLUMN source_hash TEXT NOT NULL DEFAULT '';
CREATE INDEX records_by_values_hash ON records(values_hash);
CREATE INDEX records_by_before_hash ON records(before_hash);
)sql";

// Index 0 holds version 1, so recordSchemaStep subtracts one.
const char* const schemaSteps[] = {schemaVersion1, schemaVersion2};
static_assert(sizeof schemaSteps / sizeof schemaSteps[0] == recordSchemaVersion, "one step per version");

// Goes the same way as bindValues does for a new record, so old and new rows with equal values get
// equal hashes. A silent slot counts as 0 here.
std::string hashOfColumn(const std::string& column) {
    return contentHash(bufferOf(valuesFromColumn(column, true)));
}

// The records of version 1 get the hashes of the values they hold.
bool hashEarlierRecords(RecordStore& store) {
    // The update changes only the two hash columns, which this query does not read, so writing
    // during the scan does not disturb it.
    Statement records(store, "SELECT id, slot_values, values_before FROM records");
    Statement update(store, "UPDATE records SET values_hash = ?2, before_hash = ?3 WHERE id = ?1");
    if (!records.ok() || !update.ok()) {
        return failed(store);
    }
    int code;
    while ((code = records.step()) == SQLITE_ROW) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        sqlite3_reset(update.handle);
        update.bind(1, records.number(0));
        // Result columns count from 0 and parameters from 1: slot_values (column 1) fills ?2,
        // values_before (column 2) fills ?3. A NULL column keeps a NULL hash, so a record without
        // values matches no hash.
        for (int column = 1; column <= 2; ++column) {
            if (records.isNull(column)) {
                update.bindNull(column + 1);
            } else {
                update.bind(column + 1, hashOfColumn(records.text(column)));
            }
        }
        if (update.step() != SQLITE_DONE) {
            return failed(store);
        }
    }
    return code == SQLITE_DONE || failed(store);
}

bool applyStep(RecordStore& store, int version) {
    if (!execute(store, recordSchemaStep(version))) {
        return false;
    }
    // Needs the columns the step's SQL has just added. In a new file the table is empty and the
    // loop ends at once.
    if (version == 2 && !hashEarlierRecords(store)) {
        return false;
    }
    std::string mark = "PRAGMA user_version = " + std::to_string(version);
    return execute(store, mark.c_str());
}

}  // namespace

const char* recordSchemaStep(int version) {
    return version >= 1 && version <= recordSchemaVersion ? schemaSteps[version - 1] : "";
}

bool migrateRecordFile(RecordStore& store) {
    if (!beginWrite(store)) {
        return false;
    }
    // Another kt7 may have brought it up while this one waited for the lock.
    int version = recordFileVersion(store);
    // recordFileVersion gives -1 on failure; the loop is then skipped and the rollback below runs.
    bool done = version >= 0;
    // A new file (version 0) runs steps 1 and 2, a file of version 1 only step 2, and one already
    // at 2 none.
    for (int step = version + 1; done && step <= recordSchemaVersion; ++step) {
        done = applyStep(store, step);
    }
    // readFileMarks knows a file with a version above 0 by this id, so it must be committed
    // together with the tables.
    std::string applicationId = "PRAGMA application_id = " + std::to_string(recordApplicationId);
    if (!done || !execute(store, applicationId.c_str()) || !commitWrite(store)) {
        std::string problem = store.problem;
        rollBack(store);
        store.problem = problem;
        return false;
    }
    return true;
}

}  // namespace kt7
