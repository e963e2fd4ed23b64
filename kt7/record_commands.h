#pragma once
// The commands of the service record: its history, the controllers' names,
// and bringing earlier files into it.
#include "kt7/commands.h"

namespace kt7 {

int runHistory(const Options& options, const Io& io);
int runControllers(const Options& options, const Io& io);
int runName(const Options& options, const Io& io);
int runRecord(const Options& options, const Io& io);

}  // namespace kt7
