#pragma once
// The commands of the service record: its history, the controllers' names,
// and bringing earlier files into it.
#include <string>

#include "kt7/commands.h"

namespace kt7 {

int runHistory(const Options& options, const Io& io);
int runControllers(const Options& options, const Io& io);
int runName(const Options& options, const Io& io);
int runRecord(const Options& options, const Io& io);

}  // namespace kt7

namespace kt7 {

// kt7 report --visit @A @B, or --since DATE [NAME]: the visit report's bytes
// (--form html: the page); kt7's exit status, said when not done.
bool isVisitReport(const Options& options);
int visitReportBytes(const Options& options, const Io& io, std::string& bytes);

}  // namespace kt7
