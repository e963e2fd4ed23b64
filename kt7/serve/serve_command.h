#pragma once
// kt7 serve PORT [--listen HOST:PORT] [--log FILE]: one process that owns the
// port and serves the bench page on this computer only, unless told otherwise.
#include "kt7/io.h"
#include "kt7/options.h"

namespace kt7 {

// The command line as kt7 parsed it. Gives kt7's exit status: 0 after Ctrl-C
// SIGTERM or SIGHUP, 2 for a wrong --listen, 3 when the address cannot be listened
// on, 5 when the log cannot be opened.
int serveCommand(const Options& options, const Io& io);

}  // namespace kt7
