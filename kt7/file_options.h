#pragma once
// The options that name a file kt7 writes (-o, --log, --backup), checked
// before any port is opened: a port or a terminal named there would get the
// file's bytes on its line.
#include <string>

#include "kt7/options.h"

namespace kt7 {

// Why the line's file options cannot be taken, or "" when they can.
std::string fileOptionProblem(const Options& options);

}  // namespace kt7
