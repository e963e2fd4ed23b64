#pragma once
// The visit report of kt7 report (commands/report_visit.cpp): the changes
// between two records of the service record, or over a controller's records
// since a day.
#include <string>

#include "kt7/commands.h"

namespace kt7 {

// kt7 report --visit @A @B, or --since DATE [NAME]: the visit report's bytes
// (--form html: the page); kt7's exit status, said when not done.
bool isVisitReport(const Options& options);
int visitReportBytes(const Options& options, const Io& io, std::string& bytes);

}  // namespace kt7
