#pragma once
// Who runs the program and where a user's own data lives, for kt7's service
// record. One file per OS: user_places_posix.cpp, user_places_win32.cpp.
#include <string>

namespace platform {

// $XDG_DATA_HOME (when absolute), else ~/.local/share; %LOCALAPPDATA% on
// Windows. Empty when the system names none.
std::string userDataFolder();

// The login name of the user running the program; empty when unknown.
std::string loginName();

}  // namespace platform
