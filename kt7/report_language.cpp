#include "kt7/report_language.h"

#include <cstring>

namespace kt7 {

bool reportLanguageNamed(const std::string& code, core::ReportLanguage* language) {
    // A code with a NUL in it ("de%00x" in a request) is none.
    return std::strlen(code.c_str()) == code.size() && core::parseReportLanguage(code.c_str(), language);
}

std::string reportLanguageChoices(const std::string& prefix) {
    std::string choices;
    for (int index = 0; index < core::reportLanguageCount; ++index) {
        if (index > 0) {
            choices += index + 1 == core::reportLanguageCount ? " or " : ", ";
        }
        choices += prefix + core::reportLanguageCode(core::ReportLanguage(index));
    }
    return choices;
}

}  // namespace kt7
