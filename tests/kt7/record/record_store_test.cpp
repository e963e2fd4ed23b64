// The service record on a real SQLite file in a folder of the test's own.
#include "kt7/record/record_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kt7/record/record_schema.h"
#include "kt7/record/sha256.h"
#include "kt7/record/utc_time.h"

namespace fs = std::filesystem;
using namespace kt7;

namespace {

// Runs the service record against real SQLite files: records are appended, read back, listed,
// named and looked up by their values, and files that are foreign, locked, new or of schema
// version 1 are opened. Every store test makes its own folder, which is removed with all its
// content when the object goes. The folder is declared before the store, so it is destroyed after
// it. Helpers build records with predictable values, and appending fills in the id, and the
// controller where the port has a name, so later steps use the record that was passed in. Digests,
// the record's place and UTC dates are checked without a store.
struct RecordFolder {
    fs::path folder;
    RecordFolder() {
        // An array and not a pointer to a literal, because mkdtemp writes the folder's unique
        // letters over the six X.
        char name[] = "/tmp/kt7-record-test-XXXXXX";
        folder = mkdtemp(name);
    }
    ~RecordFolder() { fs::remove_all(folder); }
    // Only joins the path and creates nothing, which the tests for missing files and missing
    // subfolders need.
    std::string file(const char* name) const { return (folder / name).string(); }
};

// Slot n holds first + n, so an expected value can be worked out by hand: slot 8 of valuesFrom(0)
// is 8. Buffers with different starts differ in every slot.
core::ConsoleBuffer valuesFrom(int32_t first) {
    core::ConsoleBuffer values;
    for (int address = 0; address < core::slotCount; ++address) {
        values.setValue(address, first + address);
    }
    return values;
}

// All records share the port identity usb:A1B2 unless a test changes it. An empty controller
// leaves it to appendRecord to fill in the name bound to that port, if there is one.
Record readRecord(std::time_t time, const std::string& controller, const core::ConsoleBuffer& values) {
    Record record;
    record.time = time;
    record.operation = "read";
    record.outcome = "done";
    record.port = "ttyUSB0";
    record.portIdentity = "usb:A1B2";
    record.controller = controller;
    record.person = "anna";
    record.program = "kt7 test";
    record.values = recordedValuesOf(values);
    return record;
}

// The record's values are those after the write, and its before values are the backup. Only slots
// that differ are listed as sent, so valuesFrom(0) to valuesFrom(5) gives all 64. The controller
// stays empty for the caller to set.
Record writeRecord(std::time_t time, const core::ConsoleBuffer& before, const core::ConsoleBuffer& after) {
    Record record = readRecord(time, "", after);
    record.operation = "write";
    record.before = recordedValuesOf(before);
    record.note = "new gear";
    for (int address = 0; address < core::slotCount; ++address) {
        if (before.getValue(address) != after.getValue(address)) {
            record.sent.push_back({address, before.getValue(address), after.getValue(address), true});
        }
    }
    return record;
}

}  // namespace

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string text;
        const char* digest;
    };
    // The lengths reach different paddings. With 56 bytes, the end mark and the 8 bytes of length
    // make 65, one more than a block of 64 holds, so a second block is needed; 1000 bytes fill 15
    // blocks and leave 40 over.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.text), c.digest) << c.text.size() << " bytes";
    }
}

// The first argument turns the record off whatever else is given. After it the option wins, then
// the environment's path, then the data folder, and an empty or null path passes on to the next.
TEST(RecordPlace, OptionThenEnvironmentThenDataFolder) {
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_TRUE(recordPlace(true, "a.sqlite", "b.sqlite").off);
    EXPECT_EQ(recordPlace(false, "a.sqlite", "b.sqlite").path, "a.sqlite");
    EXPECT_EQ(recordPlace(false, "", "b.sqlite").path, "b.sqlite");
    EXPECT_EQ(recordPlace(false, "", "").path, "/data/home/kt7/service-record.sqlite");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    setenv("HOME", "/home/anna", 1);
    EXPECT_EQ(recordPlace(false, "", nullptr).path, "/home/anna/.local/share/kt7/service-record.sqlite");
    // The environment belongs to the whole process, so the relative folder must not stay set for
    // tests that run later.
    unsetenv("XDG_DATA_HOME");
}

TEST(RecordStore, AppendsAndReadsBackWholeRecords) {
    RecordFolder place;
    RecordStore store;
    // The folder sub does not exist yet, so opening for appending has to make it.
    std::string path = place.file("sub/record.sqlite");
    ASSERT_TRUE(openRecordStore(store, path, RecordAccess::Append)) << store.problem;
    EXPECT_EQ(recordFileVersion(store), recordSchemaVersion);

    Record first = readRecord(1000, "east", valuesFrom(0));
    first.values.slots[7] = {};  // a silent slot
    ASSERT_TRUE(appendRecord(store, first)) << store.problem;
    // Every slot rises by 5: slot 3 goes from 3 to 8 and slot 63 was 63, which the checks below
    // look for.
    Record second = writeRecord(2000, valuesFrom(0), valuesFrom(5));
    second.controller = "east";
    // The first record has its id only once it is appended, so this has to come after that.
    second.restoreOf = first.id;
    second.sourceName = "@1";
    ASSERT_TRUE(appendRecord(store, second)) << store.problem;
    closeRecordStore(store);

    // Closed and opened again, so that what is read comes from the file and not from the
    // connection that wrote it.
    ASSERT_TRUE(openRecordStore(store, path, RecordAccess::ReadOnly)) << store.problem;
    Record back;
    ASSERT_TRUE(getRecord(store, first.id, back));
    EXPECT_EQ(back.controller, "east");
    EXPECT_FALSE(back.values.slots[7].answered);
    // The neighbour of the silent slot still holds its own value, so the gap did not shift the
    // slots behind it.
    EXPECT_EQ(back.values.slots[8].value, 8);
    EXPECT_FALSE(back.before.present);
    ASSERT_TRUE(getRecord(store, second.id, back));
    EXPECT_EQ(back.restoreOf, first.id);
    EXPECT_EQ(back.note, "new gear");
    ASSERT_EQ(back.sent.size(), 64u);
    EXPECT_EQ(back.sent[3].before, 3);
    EXPECT_EQ(back.sent[3].sent, 8);
    EXPECT_EQ(back.before.slots[63].value, 63);
    EXPECT_FALSE(getRecord(store, 99, back));
    EXPECT_EQ(store.problem, "no record @99");
}

TEST(RecordStore, ListsFiltersAndTellsASlotsStory) {
    RecordFolder place;
    RecordStore store;
    ASSERT_TRUE(openRecordStore(store, place.file("r.sqlite"), RecordAccess::Append));
    Record records[] = {readRecord(100, "east", valuesFrom(0)), writeRecord(200, valuesFrom(0), valuesFrom(1)),
                        readRecord(300, "west", valuesFrom(50)), readRecord(400, "east", valuesFrom(1))};
    // writeRecord leaves the controller empty; with the name set, the filter for east takes the
    // records of 100, 200 and 400.
    records[1].controller = "east";
    for (Record& record : records) {
        ASSERT_TRUE(appendRecord(store, record)) << store.problem;
    }
    std::vector<Record> listed;
    ASSERT_TRUE(listRecords(store, {"east", "", 0, -1}, listed));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].operation, "write");
    EXPECT_EQ(listed[1].sent.size(), 64u);
    EXPECT_TRUE(listed[1].before.present);
    // An empty controller filters nothing, and the time 250 leaves the records of 300 and 400. The
    // list still held three records from before, so listRecords replaces its content instead of
    // adding to it.
    ASSERT_TRUE(listRecords(store, {"", "", 250, -1}, listed));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].controller, "west");

    std::vector<SlotEvent> story;
    // Slot 6 was read as 6, then written from 6 to 7, then read as 7. Only the middle event is
    // marked as sent here and has the value before it; the west record of 300 stays out.
    ASSERT_TRUE(slotStory(store, {"east", "", 0, -1}, 6, story));
    ASSERT_EQ(story.size(), 3u);
    EXPECT_EQ(story[0].value, 6);
    EXPECT_FALSE(story[0].sentHere);
    EXPECT_EQ(story[1].value, 7);
    EXPECT_TRUE(story[1].sentHere);
    EXPECT_EQ(story[1].before, 6);
    EXPECT_EQ(story[1].person, "anna");
    EXPECT_EQ(story[1].note, "new gear");
    EXPECT_FALSE(story[2].sentHere);
}

TEST(RecordStore, ResolvesTheWordsThatNameARecord) {
    RecordFolder place;
    RecordStore store;
    ASSERT_TRUE(openRecordStore(store, place.file("r.sqlite"), RecordAccess::Append));
    Record east = readRecord(100, "east", valuesFrom(0));
    Record west = readRecord(200, "west", valuesFrom(9));
    Record refused = readRecord(300, "east", valuesFrom(0));
    // The outcome still says "done", so it is the lack of values alone that makes @last give 2 and
    // @east:last give 1, though record 3 is newer than both.
    refused.values = {};  // a transfer that read nothing
    for (Record* record : {&east, &west, &refused}) {
        ASSERT_TRUE(appendRecord(store, *record));
    }
    struct Case {
        const char* word;
        int64_t id;
        const char* problem;
    };
    // The ids follow from the order of appending to a fresh file. A well-formed word without a
    // record and a word of the wrong form have different messages, and 0 counts as the wrong form.
    const Case cases[] = {
        {"@1", 1, ""},
        {"@3", 3, ""},
        {"@last", 2, ""},
        {"@east:last", 1, ""},
        {"@west:last", 2, ""},
        {"@4", 0, "no record @4"},
        {"@north:last", 0, "no record @north:last"},
        {"@x1", 0, "@x1 names no record (@ID, @last or @NAME:last)"},
        {"@0", 0, "@0 names no record (@ID, @last or @NAME:last)"},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 expected after a failure must have been written by
        // resolveRecord.
        int64_t id = -1;
        EXPECT_EQ(resolveRecord(store, c.word, &id), c.id != 0) << c.word;
        EXPECT_EQ(id, c.id) << c.word;
        EXPECT_EQ(store.problem, c.problem) << c.word;
    }
    EXPECT_FALSE(isRecordReference("file.txt"));
    EXPECT_FALSE(isRecordReference("@"));
}

TEST(RecordStore, NamesPortsAndRecordsAndListsControllers) {
    RecordFolder place;
    RecordStore store;
    ASSERT_TRUE(openRecordStore(store, place.file("r.sqlite"), RecordAccess::Append));
    Record unnamed = readRecord(100, "", valuesFrom(0));
    Record other = readRecord(150, "", valuesFrom(0));
    // A second port, so that naming usb:A1B2 below leaves this record unnamed until nameRecord
    // gives it a name by its id.
    other.portIdentity = "usb:OTHER";
    ASSERT_TRUE(appendRecord(store, unnamed));
    ASSERT_TRUE(appendRecord(store, other));
    EXPECT_EQ(unnamed.controller, "");

    // Binding a name to a port works both ways in time: the record already made on that port takes
    // the name, and so does the next one appended without a controller.
    ASSERT_TRUE(nameIdentity(store, "usb:A1B2", "east")) << store.problem;
    EXPECT_EQ(controllerOfIdentity(store, "usb:A1B2"), "east");
    Record later = readRecord(200, "", valuesFrom(1));
    ASSERT_TRUE(appendRecord(store, later));
    EXPECT_EQ(later.controller, "east");  // the port's name
    ASSERT_TRUE(nameRecord(store, other.id, "west"));
    EXPECT_FALSE(nameRecord(store, 77, "west"));

    std::vector<Controller> controllers;
    ASSERT_TRUE(listControllers(store, controllers));
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0].name, "east");
    EXPECT_EQ(controllers[0].lastRecordId, later.id);
    ASSERT_EQ(controllers[0].portIdentities.size(), 1u);
    EXPECT_EQ(controllers[0].portIdentities[0], "usb:A1B2");
    std::vector<Record> east;
    ASSERT_TRUE(listRecords(store, {"east", "", 0, -1}, east));
    EXPECT_EQ(east.size(), 2u);  // the unnamed record of that port took the name
    EXPECT_EQ(controllers[1].name, "west");
    // Naming a single record makes west a controller but binds no port to it, unlike nameIdentity.
    EXPECT_TRUE(controllers[1].portIdentities.empty());
}

TEST(RecordStore, FindsTheControllerOfValues) {
    RecordFolder place;
    RecordStore store;
    ASSERT_TRUE(openRecordStore(store, place.file("r.sqlite"), RecordAccess::Append));
    Record east = readRecord(100, "east", valuesFrom(0));
    core::ConsoleBuffer westValues = valuesFrom(0);
    // Two slots differ from east's values, 3 and 49, yet the likeness below counts one, since slot
    // 49 is left out of the comparison.
    westValues.setValue(3, 999);
    westValues.setValue(49, 5);  // the clock counts for nothing
    Record west = readRecord(200, "west", westValues);
    ASSERT_TRUE(appendRecord(store, east));
    ASSERT_TRUE(appendRecord(store, west));

    std::vector<Record> found;
    ASSERT_TRUE(recordsWithHash(store, contentHash(westValues), found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].controller, "west");
    // Nothing matching is a success with an empty list, not a failure, and the earlier match is
    // cleared from it.
    ASSERT_TRUE(recordsWithHash(store, contentHash(valuesFrom(7)), found));
    EXPECT_TRUE(found.empty());

    std::vector<ControllerLikeness> likeness;
    ASSERT_TRUE(likenessToControllers(store, valuesFrom(0), likeness));
    ASSERT_EQ(likeness.size(), 2u);
    EXPECT_EQ(likeness[0].name, "east");
    EXPECT_EQ(likeness[0].differing, 0);
    EXPECT_EQ(likeness[1].differing, 1);
}

// The words of a file the record cannot use, and the file left as it was.
TEST(RecordStore, RefusesFilesItCannotUseAndLeavesThemAlone) {
    RecordFolder place;
    RecordStore store;
    std::string garbage = place.file("garbage.sqlite");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the store opens it.
    std::ofstream(garbage) << std::string(4096, 'x');
    EXPECT_FALSE(openRecordStore(store, garbage, RecordAccess::Append));
    EXPECT_EQ(store.problem, garbage + " is damaged or no service record (left as it is)");
    EXPECT_EQ(fs::file_size(garbage), 4096u);
    EXPECT_EQ(store.db, nullptr);

    std::string foreign = place.file("foreign.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    // Opening alone would leave an empty file, as SQLite writes nothing until there is something
    // to store. The table is what makes it recognisable as another program's.
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(openRecordStore(store, foreign, RecordAccess::Append));
    EXPECT_EQ(store.problem, foreign + " is an SQLite file of another program, no service record (left as it is)");

    std::string missing = place.file("missing.sqlite");
    // Opening for reading only must not create the file, which the last check confirms.
    EXPECT_FALSE(openRecordStore(store, missing, RecordAccess::ReadOnly));
    EXPECT_EQ(store.problem, "there is no service record at " + missing + " yet");
    EXPECT_FALSE(fs::exists(missing));
}

TEST(RecordStore, WaitsOnlyBrieflyForAnotherProgramsLock) {
    RecordFolder place;
    RecordStore store;
    std::string path = place.file("r.sqlite");
    ASSERT_TRUE(openRecordStore(store, path, RecordAccess::Append));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything. If it failed, the
    // append below would succeed and the test would show nothing, hence the assertion.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Record record = readRecord(100, "east", valuesFrom(0));
    EXPECT_FALSE(appendRecord(store, record));
    EXPECT_EQ(store.problem, path + " is locked by another program");
    EXPECT_EQ(record.id, 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same store and record work once the lock is gone, so the failed append left neither an
    // open transaction nor an id behind.
    EXPECT_TRUE(appendRecord(store, record)) << store.problem;
}

// Programs that find no record file yet make it at the same time: each one
// either makes the tables or finds them made, never a file of another program.
TEST(RecordStore, ManyOpenAFreshFileAtOnce) {
    // Whether the threads meet at the critical moment is up to chance, so twenty fresh files are
    // tried.
    for (int round = 0; round < 20; ++round) {
        RecordFolder place;
        std::string path = place.file("r.sqlite");
        // Sized before the threads start and not changed after, as each thread keeps a reference
        // to its own string. No two threads share one, so no lock is needed.
        std::vector<std::string> problems(6);
        std::vector<std::thread> openers;
        for (std::string& problem : problems) {
            openers.emplace_back([&path, &problem] {
                RecordStore store;
                Record record = readRecord(100, "east", valuesFrom(0));
                if (!openRecordStore(store, path, RecordAccess::Append) || !appendRecord(store, record)) {
                    problem = store.problem;
                }
                closeRecordStore(store);
            });
        }
        // All threads are joined before any result is looked at: the strings are complete then,
        // and an assertion that leaves the test cannot destroy a running thread or remove the
        // folder under it.
        for (std::thread& opener : openers) {
            opener.join();
        }
        for (const std::string& problem : problems) {
            ASSERT_EQ(problem, "") << "round " << round;
        }
    }
}

// A record of schema version 1, as a kt7 of then left it, is brought up on
// open: every record stays, and gets the content hashes version 2 finds
// files' controllers by.
TEST(RecordStore, BringsAVersion1FileUp) {
    RecordFolder place;
    std::string path = place.file("old.sqlite");
    std::ifstream fixture(KT7_RECORD_FIXTURES "/record-v1.sql");
    std::string sql((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
    // A fixture that cannot be read gives an empty string, which SQLite would run without an
    // error, leaving a file with no tables.
    ASSERT_FALSE(sql.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    RecordStore store;
    // Opened for reading only, and still at the current schema version afterwards, so that kind of
    // access brings an older file up as well.
    ASSERT_TRUE(openRecordStore(store, path, RecordAccess::ReadOnly)) << store.problem;
    EXPECT_EQ(recordFileVersion(store), recordSchemaVersion);
    std::vector<Record> records;
    ASSERT_TRUE(listRecords(store, {}, records));
    ASSERT_EQ(records.size(), 3u);
    Record write;
    ASSERT_TRUE(getRecord(store, 2, write));
    EXPECT_EQ(write.controller, "east");
    EXPECT_EQ(write.values.slots[7].value, 120);
    EXPECT_EQ(write.before.slots[7].value, 80);
    ASSERT_EQ(write.sent.size(), 1u);
    Record first;
    ASSERT_TRUE(getRecord(store, 1, first));
    EXPECT_FALSE(first.values.slots[20].answered);

    std::vector<Record> found;
    ASSERT_TRUE(recordsWithHash(store, contentHash(bufferOf(write.values)), found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, 2);
    // contentHash takes a buffer, so bufferOf turns the recorded values back into one. The values
    // after the write, with 120 in slot 7, match one record; those before it, with 80, match two.
    ASSERT_TRUE(recordsWithHash(store, contentHash(bufferOf(write.before)), found));
    ASSERT_EQ(found.size(), 2u);  // the backup before the write and the unnamed read hold the same values
    int64_t id = 0;
    EXPECT_TRUE(resolveRecord(store, "@east:last", &id));
    EXPECT_EQ(id, 2);
    Record later = readRecord(1798010000, "", bufferOf(write.values));
    // Appending needs a store opened for it, so the file is closed and opened again. The second
    // open finds a file already brought up.
    closeRecordStore(store);
    ASSERT_TRUE(openRecordStore(store, path, RecordAccess::Append));
    EXPECT_TRUE(appendRecord(store, later)) << store.problem;
    EXPECT_EQ(later.controller, "east");  // usb:A1B2 stays bound
}

TEST(UtcTime, DatesBothWays) {
    struct Case {
        const char* date;
        bool ok;
        std::time_t time;
    };
    // The refused dates include forms a lenient number parser would take: a sign in place of a
    // digit, a month of one digit and text behind the date. 2100 divides by 100 but not by 400 and
    // so has no leap day, and days before 1970 are refused.
    const Case cases[] = {
        {"1970-01-01", true, 0},   {"2027-01-03", true, 1798934400}, {"2028-02-29", true, 1835395200},  // a leap day
        {"2027-02-29", false, 0},  {"2100-02-29", false, 0},                                            // no leap year
        {"2027-13-01", false, 0},  {"2027-1-03", false, 0},          {"+027-01-03", false, 0},
        {"2027-01-03x", false, 0}, {"1969-12-31", false, 0},
    };
    for (const Case& c : cases) {
        std::time_t time = 0;
        EXPECT_EQ(parseUtcDate(c.date, &time), c.ok) << c.date;
        // Only an accepted date has a time to compare; it is also turned back into text, which
        // must give the same date.
        if (c.ok) {
            EXPECT_EQ(time, c.time) << c.date;
            EXPECT_EQ(utcDate(time), c.date);
        }
    }
    // The sum is midnight of 2027-01-03 plus 71052 seconds, which is 19:44:12.
    EXPECT_EQ(utcText(1798934400 + 19 * 3600 + 44 * 60 + 12), "2027-01-03 19:44:12");
}
