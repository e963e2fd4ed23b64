#pragma once
// What the page's record panel asks of the service record: the bench
// controller's records, one record whole, a record into the buffer or as a
// parameter file, a slot's story and the report of a visit. Each opens the
// record for reading only, while transfers go on; a record that cannot be
// read is a refusal in words, never a change of the table.
#include <cstdint>
#include <string>

#include "core/setting_report.h"
#include "kt7/serve/bench_session.h"

namespace kt7 {

// {"place", "off", "controller", "portIdentity", "problem", "records": [...]}, newest last.
BenchReply benchRecords(Bench& bench);
// {"record": the whole record, values and slots sent}
BenchReply benchRecord(Bench& bench, int64_t id);
BenchReply recordParameterFile(Bench& bench, int64_t id, std::string& text);
// The record's 64 values into the buffer and the file column, named "@ID";
// refused when it lacks any slot.
BenchReply loadRecordIntoBuffer(Bench& bench, int64_t version, int64_t id);
// {"address", "name", "story": [...]} over the bench controller's records.
BenchReply benchSlotStory(Bench& bench, int address);
// The visit from record @from to @to, as text or as a printable page.
BenchReply benchVisitReport(Bench& bench, int64_t from, int64_t to, core::ReportLanguage language, bool html,
                            std::string& text);

}  // namespace kt7
