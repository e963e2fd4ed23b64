// Appending records and naming controllers: each one transaction, so that a
// program killed halfway leaves the file as it was before.
#include "kt7/record/record_sql.h"

namespace kt7 {

namespace {

// The controller's id, made when new; 0 with problem set when that failed.
int64_t controllerId(RecordStore& store, const std::string& name) {
    // The name is UNIQUE, so for a known controller the insert does nothing and still ends with
    // SQLITE_DONE. The id is then selected by name, because an ignored insert does not set the
    // last insert id.
    Statement insert(store, "INSERT OR IGNORE INTO controllers(name) VALUES(?1)");
    Statement select(store, "SELECT id FROM controllers WHERE name = ?1");
    if (!insert.ok() || !select.ok()) {
        failed(store);
        return 0;
    }
    insert.bind(1, name);
    select.bind(1, name);
    if (insert.step() != SQLITE_DONE || select.step() != SQLITE_ROW) {
        failed(store);
        return 0;
    }
    return select.number(0);
}

// Text and hash are either both set or both NULL. NULL keeps a record that read nothing apart from
// one whose slots were all silent.
void bindValues(Statement& statement, int column, int hashColumn, const RecordedValues& values) {
    if (values.present) {
        statement.bind(column, valuesColumn(values));
        statement.bind(hashColumn, contentHash(bufferOf(values)));
    } else {
        statement.bindNull(column);
        statement.bindNull(hashColumn);
    }
}

// Leaves the id to SQLite and hands it back in record.id. `controller` is a controllers id, or 0
// for none.
bool insertRecord(RecordStore& store, Record& record, int64_t controller) {
    Statement insert(store,
                     "INSERT INTO records(time, operation, outcome, exit_code, port, port_identity, controller_id,"
                     " person, note, program, slot_values, values_hash, values_before, before_hash, backup_path,"
                     " source_name, source_hash, restore_of)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    if (!insert.ok()) {
        return failed(store);
    }
    insert.bind(1, static_cast<int64_t>(record.time));
    insert.bind(2, record.operation);
    insert.bind(3, record.outcome);
    insert.bind(4, static_cast<int64_t>(record.exitCode));
    insert.bind(5, record.port);
    insert.bind(6, record.portIdentity);
    // 0 must become NULL: foreign keys are enforced and no controller has that id. nameIdentity
    // also finds the unnamed records by this NULL.
    if (controller != 0) {
        insert.bind(7, controller);
    } else {
        insert.bindNull(7);
    }
    insert.bind(8, record.person);
    insert.bind(9, record.note);
    insert.bind(10, record.program);
    bindValues(insert, 11, 12, record.values);
    bindValues(insert, 13, 14, record.before);
    insert.bind(15, record.backupPath);
    insert.bind(16, record.sourceName);
    insert.bind(17, record.sourceHash);
    // The same holds here: 0 means the write restored no record, and the column refers to
    // records(id).
    if (record.restoreOf != 0) {
        insert.bind(18, record.restoreOf);
    } else {
        insert.bindNull(18);
    }
    if (insert.step() != SQLITE_DONE) {
        return failed(store);
    }
    // Read at once, because insertSlotsSent needs the id for its rows.
    record.id = sqlite3_last_insert_rowid(store.db);
    return true;
}

// Runs after insertRecord, as each row refers to the record's id. A slot listed twice breaks the
// primary key and an address outside 0 to 63 the CHECK; either one fails the whole append. An
// empty list writes nothing.
bool insertSlotsSent(RecordStore& store, const Record& record) {
    Statement insert(store,
                     "INSERT INTO slots_sent(record_id, address, value_before, value_sent, confirmed)"
                     " VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!insert.ok()) {
        return failed(store);
    }
    for (const SlotSent& slot : record.sent) {
        sqlite3_reset(insert.handle);
        insert.bind(1, record.id);
        insert.bind(2, static_cast<int64_t>(slot.address));
        insert.bind(3, static_cast<int64_t>(slot.before));
        insert.bind(4, static_cast<int64_t>(slot.sent));
        insert.bind(5, static_cast<int64_t>(slot.confirmed ? 1 : 0));
        if (insert.step() != SQLITE_DONE) {
            return failed(store);
        }
    }
    return true;
}

// A name given in the record wins over the one bound to its port. A name found through the port is
// written back to record.controller, where it stays even if the append fails later.
bool appendInTransaction(RecordStore& store, Record& record) {
    if (record.controller.empty()) {
        record.controller = controllerOfIdentity(store, record.portIdentity);
        // An empty name can mean no binding or a failed query. controllerOfIdentity clears the
        // problem first, so any words here come from that query.
        if (!store.problem.empty()) {
            return false;
        }
    }
    int64_t controller = record.controller.empty() ? 0 : controllerId(store, record.controller);
    // 0 is fine for a record without a name, but with a name it means that controllerId failed.
    if (!record.controller.empty() && controller == 0) {
        return false;
    }
    return insertRecord(store, record, controller) && insertSlotsSent(store, record);
}

// Runs `body` in one write transaction; false with problem set, nothing written.
template <typename Body>
bool inTransaction(RecordStore& store, Body body) {
    // Cleared first, so that words left by an earlier call are not taken for this one's.
    store.problem.clear();
    if (store.db == nullptr) {
        store.problem = "no service record is open";
        return false;
    }
    if (!beginWrite(store)) {
        return false;
    }
    // `body` returns false with store.problem set to undo everything, and must not begin a
    // transaction of its own, since SQLite does not nest BEGIN. When it fails, COMMIT is not
    // tried.
    if (!body() || !commitWrite(store)) {
        std::string problem = store.problem;
        rollBack(store);
        store.problem = problem;
        return false;
    }
    return true;
}

}  // namespace

bool appendRecord(RecordStore& store, Record& record) {
    int64_t idBefore = record.id;
    bool done = inTransaction(store, [&] { return appendInTransaction(store, record); });
    if (!done) {
        // insertRecord may have set the id before a slot row or the commit failed; that id names
        // no stored row after the rollback.
        record.id = idBefore;
    }
    return done;
}

// Returns "" both when nothing is bound and when the query fails; only store.problem tells which.
// It opens no transaction, so appendInTransaction can call it inside its own.
std::string controllerOfIdentity(RecordStore& store, const std::string& portIdentity) {
    store.problem.clear();
    Statement select(store,
                     "SELECT c.name FROM port_names p JOIN controllers c ON c.id = p.controller_id"
                     " WHERE p.identity = ?1");
    if (!select.ok()) {
        failed(store);
        return "";
    }
    select.bind(1, portIdentity);
    int code = select.step();
    if (code == SQLITE_ROW) {
        return select.text(0);
    }
    if (code != SQLITE_DONE) {
        failed(store);
    }
    return "";
}

bool nameIdentity(RecordStore& store, const std::string& portIdentity, const std::string& name) {
    return inTransaction(store, [&] {
        int64_t controller = controllerId(store, name);
        if (controller == 0) {
            return false;
        }
        // The identity is the primary key, so REPLACE drops its earlier binding and a port has one
        // name at a time.
        Statement bindName(store, "INSERT OR REPLACE INTO port_names(identity, controller_id) VALUES(?1, ?2)");
        // Only records without a controller are claimed. If a port was bound to A and is now bound
        // to B, its records under A keep A, and later ones without a name of their own get B.
        Statement claim(store,
                        "UPDATE records SET controller_id = ?2 WHERE port_identity = ?1 AND controller_id IS NULL");
        if (!bindName.ok() || !claim.ok()) {
            return failed(store);
        }
        // Both statements take the identity as ?1 and the controller as ?2, so one loop serves
        // them. If the second fails, the new binding is rolled back with it.
        for (Statement* statement : {&bindName, &claim}) {
            statement->bind(1, portIdentity);
            statement->bind(2, controller);
            if (statement->step() != SQLITE_DONE) {
                return failed(store);
            }
        }
        return true;
    });
}

// Unlike nameIdentity, this replaces a name the record already has, and leaves the port's binding
// as it is.
bool nameRecord(RecordStore& store, int64_t id, const std::string& name) {
    return inTransaction(store, [&] {
        int64_t controller = controllerId(store, name);
        if (controller == 0) {
            return false;
        }
        Statement update(store, "UPDATE records SET controller_id = ?2 WHERE id = ?1");
        if (!update.ok()) {
            return failed(store);
        }
        update.bind(1, id);
        update.bind(2, controller);
        if (update.step() != SQLITE_DONE) {
            return failed(store);
        }
        // An UPDATE that matches no row also ends with SQLITE_DONE, so the count of changed rows
        // tells whether the record exists. Returning false also rolls back a controller made just
        // above for an id that is not there.
        if (sqlite3_changes(store.db) == 0) {
            store.problem = "no record @" + std::to_string(id);
            return false;
        }
        return true;
    });
}

}  // namespace kt7
