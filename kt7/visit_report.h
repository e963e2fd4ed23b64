#pragma once
// The report of a service visit from the service record: the controller,
// the dates, who did what and why, and each slot changed with its name,
// before and after, in German or English, as text or as a printable HTML
// page (no script: any browser prints it to PDF).
#include <string>
#include <vector>

#include "core/setting_report.h"
#include "kt7/compare.h"
#include "kt7/record/record_store.h"

namespace kt7 {

struct VisitReport {
    std::string controller;    // its name, or the port identity of an unnamed one
    Record from;               // the state before: its values, or a write's backup
    bool fromBackup = false;   // from's values are the backup read of its write
    Record to;                 // the state after
    std::vector<Record> work;  // the records after `from` up to `to`, oldest first
    Comparison changes;        // from (a) against to (b), the clock left out
};

// Between two records of one controller, @A before @B; false with `problem`.
bool gatherVisit(RecordStore& store, int64_t from, int64_t to, VisitReport& report, std::string* problem);
// The controller's records since the day: the first one's state before, the last one's after.
bool gatherVisitSince(RecordStore& store, const std::string& controller, std::time_t since, VisitReport& report,
                      std::string* problem);

std::string visitReportText(const VisitReport& report, core::ReportLanguage language);
std::string visitReportHtml(const VisitReport& report, core::ReportLanguage language);

}  // namespace kt7
