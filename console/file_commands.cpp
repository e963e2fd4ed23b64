/*
 * Runs the file operations of core for the menu. Each function first names the operation and its
 * file, then makes the core call and turns the returned FileStatus into a German message. A save
 * that went well adds nothing, and both kinds of save share tellSaveProblem. Loading has its own
 * messages and is the one operation whose outcome goes back to the caller.
 */
#include "console/file_commands.h"

#include "core/parameter_file.h"
#include "link/console_out.h"

using namespace core;
using namespace serial_link;

namespace console {

namespace {

void tellDeviceName(ServiceLog& log, const char* fileName) {
    tellBoth(log, "\nFehler: %s ist ein Geraetename, keine Datei!\n", fileName);
}

void tellSaveProblem(ServiceLog& log, FileStatus status, const char* fileName) {
    if (status == FileStatus::DeviceName) {
        tellDeviceName(log, fileName);
    } else if (status == FileStatus::OpenFailed) {
        tellBoth(log, "\nFehler beim Anlegen von %s!\n", fileName);
    } else if (status == FileStatus::NoRoom) {
        tellBoth(log,
                 "\nFehler beim Schreiben von %s: kein Platz fuer den neuen Inhalt, die alte Datei bleibt erhalten!\n",
                 fileName);
    } else if (status != FileStatus::Ok) {
        // A status without a branch of its own ends up here, so a new FileStatus value would still
        // be reported, in general words.
        tellBoth(log, "\nFehler beim Schreiben von %s!\n", fileName);
    }
}

// The log names the save by the menu entry that made it, one per language.
const char* const reportSaveNames[] = {"saveGerProtFile", "saveEngProtFile"};
// The language's numeric value is the index into the array. The assert compares counts alone:
// swapped entries would still compile and log the wrong name.
static_assert(sizeof reportSaveNames / sizeof reportSaveNames[0] == reportLanguageCount, "a name for each language");

}  // namespace

void writeParameterFile(ServiceLog& log, const ConsoleBuffer& buffer, const SlotCatalogue& catalogue,
                        const char* fileName) {
    tellBoth(log, "writeParameterFile(%s)", fileName);
    tellSaveProblem(log, saveParameterFile(fileName, buffer, catalogue), fileName);
}

bool readParameterFile(ServiceLog& log, ConsoleBuffer& buffer, const char* fileName) {
    tellBoth(log, "readParameterFile(%s)", fileName);
    ConsoleLoadResult loaded = loadConsoleParameterFile(fileName, buffer);
    if (loaded.status == FileStatus::DeviceName) {
        tellDeviceName(log, fileName);
    } else if (loaded.status == FileStatus::OpenFailed) {
        tellBoth(log, "\nFehler beim Oeffnen von %s!\n", fileName);
    } else if (loaded.status != FileStatus::Ok) {
        tellBoth(log, "\nFehler beim Lesen von %s!\n", fileName);
    } else if (loaded.valuesRead < slotCount) {
        // Records fill the addresses from 0 up, so their count is also the first address not
        // reached: 60 records fill 0 to 59, and the message names 60. A blank line counts as a
        // record with the value 0.
        tellBoth(log, "\nWarnung: %s enthaelt nur %d Werte, die Adressen ab %d sind auf 0 gesetzt.\n", fileName,
                 loaded.valuesRead, loaded.valuesRead);
    }
    return loaded.status == FileStatus::Ok;
}

void saveSettingReportFile(ServiceLog& log, const ConsoleBuffer& buffer, ReportLanguage language,
                           const char* fileName) {
    const char* operation = reportSaveNames[static_cast<int>(language)];
    tellBoth(log, "%s(%s)", operation, fileName);
    tellSaveProblem(log, saveSettingReport(fileName, reportValuesOf(buffer), language, ReportForm::Console), fileName);
}

}  // namespace console
