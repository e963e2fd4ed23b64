#pragma once
// What runs a kt7 command: the parsed command line in, kt7's exit status out.
// Each command is a file of kt7/commands/ and a row of the command table.
#include "kt7/io.h"
#include "kt7/options.h"

namespace kt7 {

using RunCommand = int (*)(const Options& options, const Io& io);

}  // namespace kt7
