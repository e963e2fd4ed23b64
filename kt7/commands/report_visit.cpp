/*
 * Turns a report line about changes into the finished bytes of a visit report, as text or as an
 * HTML page. The form is judged first, then the record store is opened read-only, the report is
 * gathered from it, and the store is closed before the page is made from the gathered report
 * alone. A step that fails ends the work with an exit status and leaves `bytes` as the caller gave
 * it.
 */
#include "kt7/commands/report_visit.h"

#include "kt7/command_record.h"
#include "kt7/record/utc_time.h"
#include "kt7/visit_report.h"

namespace kt7 {

namespace {

bool gatherFromLine(const Options& options, const Io& io, RecordStore& store, VisitReport& report) {
    std::string problem;
    // --visit is judged first: where a date stands beside it, the date is not looked at.
    if (options.visit) {
        int64_t from = 0;
        int64_t to = 0;
        if (options.operands.size() != 2) {
            say(io, "report --visit takes two records: @A @B");
            return false;
        }
        if (!resolveRecord(store, options.operands[0], &from) || !resolveRecord(store, options.operands[1], &to)) {
            say(io, "%s", store.problem.c_str());
            return false;
        }
        if (gatherVisit(store, from, to, report, &problem)) {
            return true;
        }
    } else {
        std::time_t since = 0;
        // A name on the line wins over options.controller, which serves only when there is no
        // operand.
        std::string controller = options.operands.empty() ? options.controller : options.operands[0];
        if (!parseUtcDate(options.since, &since)) {
            say(io, "--since takes a date YYYY-MM-DD, not %s", options.since.c_str());
            return false;
        }
        if (controller.empty() || options.operands.size() > 1) {
            say(io, "report --since DATE takes one controller's name");
            return false;
        }
        if (gatherVisitSince(store, controller, since, report, &problem)) {
            return true;
        }
    }
    say(io, "%s", problem.c_str());
    return false;
}

}  // namespace

bool isVisitReport(const Options& options) {
    return options.visit || !options.since.empty();
}

int visitReportBytes(const Options& options, const Io& io, std::string& bytes) {
    if (!options.form.empty() && options.form != "text" && options.form != "html") {
        say(io, "the visit report's --form is text or html, not %s", options.form.c_str());
        return exitUsage;
    }
    RecordStore store;
    if (!openRunRecord(options, io, store, RecordAccess::ReadOnly)) {
        return exitFileFailed;
    }
    VisitReport report;
    bool gathered = gatherFromLine(options, io, store, report);
    // Closed before `gathered` is judged, so a failed gathering does not leave the store open.
    closeRecordStore(store);
    if (!gathered) {
        return exitFileFailed;
    }
    // Any language but "de" gives English, as any form but "html" gives text.
    core::ReportLanguage language = options.lang == "de" ? core::ReportLanguage::German : core::ReportLanguage::English;
    bytes = options.form == "html" ? visitReportHtml(report, language) : visitReportText(report, language);
    return exitDone;
}

}  // namespace kt7
