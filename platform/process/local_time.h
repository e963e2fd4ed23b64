#pragma once
// The calendar time where the program runs, for time stamps and file names.
// One file per OS: local_time_posix.cpp, local_time_win32.cpp.
#include <ctime>

namespace platform {

std::tm localTimeOf(std::time_t seconds);

}  // namespace platform
