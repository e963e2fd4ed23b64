/*
 * Turns slot values into the console edition's parameter file, as bytes in memory or saved to a
 * path, and into a setting report. Both text functions give core's writers a sink that appends to
 * a local string, while saving passes the path on to core.
 */
#include "kt7/parameter_output.h"

#include "core/parameter_file.h"
#include "core/text_sink.h"
#include "kt7/slot_names.h"
#include "platform/files/file_places.h"

using namespace platform;
using namespace core;

namespace kt7 {

namespace {

bool appendToString(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

const SlotCatalogue& consoleCatalogue() {
    return catalogueOf(CatalogueEdition::Console);
}

}  // namespace

std::string parameterFileText(const ConsoleBuffer& values) {
    std::string text;
    TextSink sink{&text, appendToString, false};
    writeParameterFileText(sink, values, consoleCatalogue());
    return text;
}

std::string settingReportText(const ConsoleBuffer& values, ReportLanguage language, ReportForm form) {
    std::string text;
    TextSink sink{&text, appendToString, false};
    writeSettingReport(sink, reportValuesOf(values), language, form);
    return text;
}

bool saveParameters(const std::string& path, const ConsoleBuffer& values) {
    return saveParameterFile(path.c_str(), values, consoleCatalogue()) == FileStatus::Ok;
}

// The flush runs even after a short write, and its result counts too, because buffered bytes may
// fail only when they leave the buffer.
bool writeAllTo(FILE* stream, const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

}  // namespace kt7
