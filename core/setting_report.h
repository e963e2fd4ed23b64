#pragma once
// The customer's report of the settings, German or English, in the console
// form or the DOS form (extra empty line after row 2, code page 437 umlaut in
// the German row 2, the 40-character English row 7 label, a closing form feed).
#include <cstddef>
#include <cstdint>
#include "core/parameter_buffer.h"
#include "core/text_sink.h"

namespace core {

// The report's languages; the report's texts hold one entry for each, in
// this order.
enum class ReportLanguage { German, English };
constexpr int reportLanguageCount = 2;
// The language as "de" or "en", the code kt7 and the bench page take.
const char* reportLanguageCode(ReportLanguage language);
// false, and *language untouched, when the code names no report language.
bool parseReportLanguage(const char* code, ReportLanguage* language);
enum class ReportForm { Console, Dos };

struct ReportValues {
    int32_t values[slotCount];
};
ReportValues reportValuesOf(const ConsoleBuffer& buffer);
ReportValues reportValuesOf(const DosBuffer& buffer);

// What the English report shows for one slot's value: the number in the
// report's units ("800mA", "0.50sec", "4.00x", "800 full steps") or the choice
// text ("Microstep"), trimmed. False, and an empty text, when the report does
// not show that slot or shows it as the bare number.
bool reportSlotText(int address, int32_t value, char* text, size_t size);

// For a slot the report shows as a choice (direction, yes/no, waveform,
// language): how many codes it names, 0 to the count - 1, each with its
// reportSlotText. 0 for any other slot, the key layout's bits among them.
int reportChoiceCount(int address);

// write: into a sink; save: the named file (docs/formats.md).
bool writeSettingReport(TextSink& sink, const ReportValues& values, ReportLanguage language, ReportForm form);
FileStatus saveSettingReport(const char* path, const ReportValues& values, ReportLanguage language, ReportForm form);

}  // namespace core
