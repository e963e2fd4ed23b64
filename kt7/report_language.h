#pragma once
// The report's language as kt7 and its bench page take it: the codes of
// core/setting_report.h, and their list for a message.
#include <string>

#include "core/setting_report.h"

namespace kt7 {

// false, and *language untouched, when the text is no language's code.
bool reportLanguageNamed(const std::string& code, core::ReportLanguage* language);
// Every code after `prefix`: "--lang de or --lang en".
std::string reportLanguageChoices(const std::string& prefix);

}  // namespace kt7
