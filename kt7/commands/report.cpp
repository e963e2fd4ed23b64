/*
 * Turns a parameter file, or a visit from the service record, into a report, checking the options
 * first and sending the finished bytes through deliver in both cases.
 */
#include "kt7/commands/support.h"

#include "kt7/commands/report_visit.h"

#include "core/setting_report.h"
#include "kt7/files.h"
#include "kt7/report_language.h"

using namespace core;

namespace kt7 {

namespace {

int commandReport(const Run& run) {
    const Options& options = run.options;
    ReportLanguage language;
    // Checked before the kinds of report part, so a visit report needs a valid language as well.
    if (!reportLanguageNamed(options.lang, &language)) {
        say(run.io, "report needs %s", reportLanguageChoices("--lang ").c_str());
        return exitUsage;
    }
    if (isVisitReport(options)) {
        std::string bytes;
        int status = visitReportBytes(options, run.io, bytes);
        return status != exitDone ? status : deliver(run, bytes);
    }
    if (options.operands.size() != 1) {
        say(run.io, "report takes one FILE, or --visit @A @B, or --since DATE NAME");
        return exitUsage;
    }
    // An empty form is accepted and gives the console report below, so only "dos" changes the
    // outcome; other words are refused before the file is loaded.
    if (!options.form.empty() && options.form != "console" && options.form != "dos") {
        say(run.io, "--form is console or dos, not %s", options.form.c_str());
        return exitUsage;
    }
    ConsoleBuffer values;
    int loaded = loadFile(run, options.operands[0], values);
    if (loaded != exitDone) {
        return loaded;
    }
    return deliver(run,
                   settingReportText(values, language, options.form == "dos" ? ReportForm::Dos : ReportForm::Console));
}

}  // namespace

extern const RunCommand runReport = runCommand<commandReport>;

}  // namespace kt7
