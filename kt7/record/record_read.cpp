// Reading the record: listings, one record, a slot's story, the words that
// name a record, the controllers and what the guard asks.
#include <algorithm>
#include <cstdlib>

#include "kt7/compare.h"
#include "kt7/record/record_sql.h"

namespace kt7 {

namespace {

// recordOfRow reads these by position, 0 to 16, so the order here and there must change together.
// The two value columns are only tested for NULL, which keeps a listing from fetching their
// contents.
constexpr char recordColumns[] =
    "r.id, r.time, r.operation, r.outcome, r.exit_code, r.port, r.port_identity, coalesce(c.name, ''), r.person,"
    " r.note, r.program, r.backup_path, r.source_name, r.source_hash, coalesce(r.restore_of, 0),"
    " r.slot_values IS NOT NULL, r.values_before IS NOT NULL";
// The columns above take 0 to 16, so a query that appends slot_values and values_before finds them
// at 17 and 18. A column added above moves this number too.
constexpr int valueColumnsFrom = 17;  // slot_values, values_before when asked for
// The left join keeps records that belong to no controller; their name comes out as '' through the
// coalesce above.
constexpr char recordsJoined[] = " FROM records r LEFT JOIN controllers c ON c.id = r.controller_id";
// Records that hold all 64 values: a get reads only the slots asked.
constexpr char wholeValues[] = " r.slot_values IS NOT NULL AND r.operation <> 'get'";
// An empty controller or port identity switches its condition off. With a controller named, a
// record without one drops out, because its c.name is NULL and equals nothing. The time bound is
// inclusive.
constexpr char filterClause[] =
    " WHERE (?1 = '' OR c.name = ?1) AND (?2 = '' OR r.port_identity = ?2) AND r.time >= ?3";

// Fills ?1 to ?3 of filterClause. A query with a further parameter, such as slotStory with ?4,
// binds that itself.
void bindFilter(Statement& statement, const RecordFilter& filter) {
    statement.bind(1, filter.controller);
    statement.bind(2, filter.portIdentity);
    statement.bind(3, static_cast<int64_t>(filter.since));
}

// Sets only the present flags of values and before, not their slots, and leaves sent alone;
// getRecord and listRecords add what they need afterwards.
Record recordOfRow(const Statement& row) {
    Record record;
    record.id = row.number(0);
    record.time = static_cast<std::time_t>(row.number(1));
    record.operation = row.text(2);
    record.outcome = row.text(3);
    record.exitCode = static_cast<int>(row.number(4));
    record.port = row.text(5);
    record.portIdentity = row.text(6);
    record.controller = row.text(7);
    record.person = row.text(8);
    record.note = row.text(9);
    record.program = row.text(10);
    record.backupPath = row.text(11);
    record.sourceName = row.text(12);
    record.sourceHash = row.text(13);
    record.restoreOf = row.number(14);
    record.values.present = row.number(15) != 0;
    record.before.present = row.number(16) != 0;
    return record;
}

// Takes four columns in a row: address, value before, value sent, confirmed. firstColumn is 1
// where the record id stands in front of them, 0 where it does not.
SlotSent slotSentOfRow(const Statement& row, int firstColumn) {
    SlotSent slot;
    slot.address = static_cast<int>(row.number(firstColumn));
    slot.before = static_cast<int32_t>(row.number(firstColumn + 1));
    slot.sent = static_cast<int32_t>(row.number(firstColumn + 2));
    slot.confirmed = row.number(firstColumn + 3) != 0;
    return slot;
}

// The slots sent of the listed records, in one query beside the listing.
bool addSlotsSent(RecordStore& store, const RecordFilter& filter, std::vector<Record>& records) {
    // The same joins and filter as the listing, so the rows belong to the listed records. Ordering
    // by record id is what lets the loop below match them in one pass.
    std::string sql = std::string("SELECT s.record_id, s.address, s.value_before, s.value_sent, s.confirmed") +
                      recordsJoined + " JOIN slots_sent s ON s.record_id = r.id" + filterClause +
                      " ORDER BY s.record_id, s.address";
    Statement select(store, sql.c_str());
    if (!select.ok()) {
        return failed(store);
    }
    bindFilter(select, filter);
    // Both sides ascend by id, so next only moves forward. With records 3, 5, 8 and rows for 5, 5,
    // 8 it goes to index 1, stays there for the second row, then goes to 2. A row whose id is not
    // in the list is dropped.
    size_t next = 0;
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        int64_t id = select.number(0);
        while (next < records.size() && records[next].id < id) {
            ++next;
        }
        if (next < records.size() && records[next].id == id) {
            records[next].sent.push_back(slotSentOfRow(select, 1));
        }
    }
    return code == SQLITE_DONE || failed(store);
}

// For a record with values the flag alone decides, since a listing has no slot contents to look
// at. Otherwise the slots sent decide, so they must have been added before this is asked.
bool touchesSlot(const Record& record, int address) {
    if (record.values.present || record.before.present) {
        return true;
    }
    return std::any_of(record.sent.begin(), record.sent.end(),
                       [address](const SlotSent& slot) { return slot.address == address; });
}

// max() without GROUP BY yields a row even when nothing matches, holding NULL; that becomes id 0,
// which resolveRecord takes as "no such record". The return value tells only whether the query
// worked.
bool newestId(RecordStore& store, const char* sql, const std::string& name, int64_t* id) {
    Statement select(store, sql);
    if (!select.ok()) {
        return failed(store);
    }
    // The query for "@last" has no parameter, so an empty name means there is nothing to bind.
    if (!name.empty()) {
        select.bind(1, name);
    }
    int code = select.step();
    if (code != SQLITE_ROW) {
        return code == SQLITE_DONE || failed(store);
    }
    *id = select.isNull(0) ? 0 : select.number(0);
    return true;
}

// At most 18 digits, because any such number fits in 64 bits and strtoll cannot overflow. Leading
// zeros pass, so "007" is 7, but 0 is refused since it stands for no record.
bool parseRecordNumber(const std::string& digits, int64_t* id) {
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *id = std::strtoll(digits.c_str(), nullptr, 10);
    return *id > 0;
}

// Keeps two answers apart: the return value says whether the query worked, exists whether the id
// was found.
bool recordExists(RecordStore& store, int64_t id, bool* exists) {
    Statement select(store, "SELECT 1 FROM records WHERE id = ?1");
    if (!select.ok()) {
        return failed(store);
    }
    select.bind(1, id);
    int code = select.step();
    *exists = code == SQLITE_ROW;
    return code == SQLITE_ROW || code == SQLITE_DONE || failed(store);
}

}  // namespace

bool listRecords(RecordStore& store, const RecordFilter& filter, std::vector<Record>& records) {
    store.problem.clear();
    records.clear();
    // Ascending ids are needed here, not just nice to read: addSlotsSent walks this list alongside
    // its own rows.
    std::string sql = std::string("SELECT ") + recordColumns + recordsJoined + filterClause + " ORDER BY r.id";
    Statement select(store, sql.c_str());
    if (!select.ok()) {
        return failed(store);
    }
    bindFilter(select, filter);
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        records.push_back(recordOfRow(select));
    }
    if (code != SQLITE_DONE || !addSlotsSent(store, filter, records)) {
        return failed(store);
    }
    // A negative address means no slot filter. This has to follow addSlotsSent, as touchesSlot
    // looks at the slots sent.
    if (filter.address >= 0) {
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const Record& record) { return !touchesSlot(record, filter.address); }),
                      records.end());
    }
    return true;
}

bool getRecord(RecordStore& store, int64_t id, Record& record) {
    store.problem.clear();
    std::string sql = std::string("SELECT ") + recordColumns + ", r.slot_values, r.values_before" + recordsJoined +
                      " WHERE r.id = ?1";
    Statement select(store, sql.c_str());
    // Both statements are prepared before either one runs, so a failure here leaves the caller's
    // record untouched.
    Statement sent(store,
                   "SELECT address, value_before, value_sent, confirmed FROM slots_sent"
                   " WHERE record_id = ?1 ORDER BY address");
    if (!select.ok() || !sent.ok()) {
        return failed(store);
    }
    select.bind(1, id);
    int code = select.step();
    if (code != SQLITE_ROW) {
        // A query that ends without a row is no database error, so it gets a message of its own,
        // such as "no record @12".
        if (code == SQLITE_DONE) {
            store.problem = "no record @" + std::to_string(id);
            return false;
        }
        return failed(store);
    }
    record = recordOfRow(select);
    // recordOfRow has set only the present flag; it is passed in here, and the result then
    // replaces the whole of values.
    record.values = valuesFromColumn(select.text(valueColumnsFrom), record.values.present);
    record.before = valuesFromColumn(select.text(valueColumnsFrom + 1), record.before.present);
    sent.bind(1, id);
    while ((code = sent.step()) == SQLITE_ROW) {
        record.sent.push_back(slotSentOfRow(sent, 0));
    }
    return code == SQLITE_DONE || failed(store);
}

bool slotStory(RecordStore& store, const RecordFilter& filter, int address, std::vector<SlotEvent>& story) {
    store.problem.clear();
    story.clear();
    // The address and confirmed tests stand in the join, not in WHERE, so a record that holds
    // values but sent nothing to this slot still appears. One without values appears only for a
    // confirmed send; an unconfirmed send alone adds no event.
    std::string sql = std::string("SELECT r.id, r.time, r.operation, r.person, r.note, r.slot_values,") +
                      " s.value_before, s.address IS NOT NULL" + recordsJoined +
                      " LEFT JOIN slots_sent s ON s.record_id = r.id AND s.address = ?4 AND s.confirmed = 1" +
                      filterClause + " AND (r.slot_values IS NOT NULL OR s.address IS NOT NULL) ORDER BY r.id";
    Statement select(store, sql.c_str());
    if (!select.ok()) {
        return failed(store);
    }
    bindFilter(select, filter);
    select.bind(4, static_cast<int64_t>(address));
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        SlotEvent event;
        event.recordId = select.number(0);
        event.time = static_cast<std::time_t>(select.number(1));
        event.operation = select.text(2);
        event.person = select.text(3);
        event.note = select.text(4);
        event.answered = slotOfColumn(select.text(5), address, &event.value);
        // Column 7 tells whether the join found a confirmed send. Without one value_before is
        // NULL, so before means something only when sentHere is true.
        event.sentHere = select.number(7) != 0;
        event.before = static_cast<int32_t>(select.number(6));
        story.push_back(event);
    }
    return code == SQLITE_DONE || failed(store);
}

// A lone "@" is not a reference; at least one character must follow.
bool isRecordReference(const std::string& word) {
    return word.size() > 1 && word[0] == '@';
}

bool resolveRecord(RecordStore& store, const std::string& word, int64_t* id) {
    store.problem.clear();
    *id = 0;
    std::string name = word.substr(1);
    const std::string lastSuffix = ":last";
    if (!isRecordReference(word)) {
        store.problem = word + " names no record (@ID, @last or @NAME:last)";
        return false;
    }
    // "@last" takes the newest record of any controller, but only one with all slots: if record 9
    // is a get and record 8 a full read, it gives 8.
    if (name == "last") {
        if (!newestId(store, (std::string("SELECT max(r.id) FROM records r WHERE") + wholeValues).c_str(), "", id)) {
            return false;
        }
    } else if (name.size() > lastSuffix.size() &&
               name.compare(name.size() - lastSuffix.size(), lastSuffix.size(), lastSuffix) == 0) {
        // "@mill:last" leaves "mill". Only the final suffix goes, so a name may itself contain a
        // colon. "@:last" has no name in front, fails the length test above and ends as a word
        // that names no record.
        name.erase(name.size() - lastSuffix.size());
        std::string sql = std::string(
                              "SELECT max(r.id) FROM records r JOIN controllers c ON c.id = r.controller_id"
                              " WHERE c.name = ?1 AND") +
                          wholeValues;
        if (!newestId(store, sql.c_str(), name, id)) {
            return false;
        }
    } else {
        bool exists = false;
        // A number may name any record, also a get or one without values; wholeValues applies only
        // to the two "last" forms.
        if (!parseRecordNumber(name, id)) {
            store.problem = word + " names no record (@ID, @last or @NAME:last)";
            return false;
        }
        if (!recordExists(store, *id, &exists)) {
            return false;
        }
        // Back to 0, so that an unused number ends in the same "no record" message below as a
        // "last" that matched nothing.
        if (!exists) {
            *id = 0;
        }
    }
    if (*id == 0) {
        store.problem = "no record " + word;
        return false;
    }
    return true;
}

bool listControllers(RecordStore& store, std::vector<Controller>& controllers) {
    store.problem.clear();
    controllers.clear();
    // Newest means highest id, not latest time. A controller without records is still listed, with
    // id 0, time 0 and an empty operation.
    Statement select(store,
                     "SELECT c.name, coalesce(r.id, 0), coalesce(r.time, 0), coalesce(r.operation, '')"
                     " FROM controllers c LEFT JOIN records r ON r.id ="
                     " (SELECT max(id) FROM records WHERE controller_id = c.id) ORDER BY c.name");
    Statement ports(store,
                    "SELECT p.identity FROM port_names p JOIN controllers c ON c.id = p.controller_id"
                    " WHERE c.name = ?1 ORDER BY p.identity");
    if (!select.ok() || !ports.ok()) {
        return failed(store);
    }
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        Controller controller;
        controller.name = select.text(0);
        controller.lastRecordId = select.number(1);
        controller.lastTime = static_cast<std::time_t>(select.number(2));
        controller.lastOperation = select.text(3);
        // The port query is prepared once and run again for each controller. SQLite refuses to
        // bind a statement that has been stepped and not reset, so the reset must come before the
        // bind.
        sqlite3_reset(ports.handle);
        ports.bind(1, controller.name);
        while (ports.step() == SQLITE_ROW) {
            controller.portIdentities.push_back(ports.text(0));
        }
        controllers.push_back(controller);
    }
    return code == SQLITE_DONE || failed(store);
}

// Finds records that held these values either after or before the operation, newest first. They
// come without slot contents and without slots sent; getRecord loads those.
bool recordsWithHash(RecordStore& store, const std::string& hash, std::vector<Record>& records) {
    store.problem.clear();
    records.clear();
    std::string sql = std::string("SELECT ") + recordColumns + recordsJoined +
                      " WHERE r.values_hash = ?1 OR r.before_hash = ?1 ORDER BY r.id DESC";
    Statement select(store, sql.c_str());
    if (!select.ok()) {
        return failed(store);
    }
    select.bind(1, hash);
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        records.push_back(recordOfRow(select));
    }
    return code == SQLITE_DONE || failed(store);
}

bool likenessToControllers(RecordStore& store, const core::ConsoleBuffer& values,
                           std::vector<ControllerLikeness>& likeness) {
    store.problem.clear();
    likeness.clear();
    // The inner join leaves out a controller that has no record with all slots, since there is
    // nothing to compare. The newest such record stands for the controller.
    std::string sql =
        std::string("SELECT c.name, r.id, r.time, r.slot_values FROM controllers c JOIN records r ON r.id =") +
        " (SELECT max(r.id) FROM records r WHERE r.controller_id = c.id AND" + wholeValues + ")";
    Statement select(store, sql.c_str());
    if (!select.ok()) {
        return failed(store);
    }
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        ControllerLikeness entry;
        entry.name = select.text(0);
        entry.recordId = select.number(1);
        entry.time = static_cast<std::time_t>(select.number(2));
        // The flag can be a plain true because wholeValues admits no row whose slot_values is
        // NULL.
        RecordedValues recorded = valuesFromColumn(select.text(3), true);
        for (int address = 0; address < core::slotCount; ++address) {
            const SlotReading& slot = recorded.slots[address];
            // Clock slots are left out of the count. A slot that did not answer when recorded
            // counts as differing, so two changed slots and one unanswered make 3.
            if (!isClockSlot(address) && (!slot.answered || slot.value != values.getValue(address))) {
                ++entry.differing;
            }
        }
        likeness.push_back(entry);
    }
    // Closest match first. The sort is stable, so controllers with equal counts stay in the order
    // the query gave them.
    std::stable_sort(likeness.begin(), likeness.end(), [](const ControllerLikeness& a, const ControllerLikeness& b) {
        return a.differing < b.differing;
    });
    return code == SQLITE_DONE || failed(store);
}

}  // namespace kt7
