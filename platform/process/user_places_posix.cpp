/*
 * Looks up the user's data folder and login name, falling back between the environment and the
 * password database when the first source has nothing.
 */
#include "platform/process/user_places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

// The entry lies in static storage that the next getpwuid may overwrite, so both callers copy what
// they need into a string at once.
const passwd* ownEntry() {
    return getpwuid(geteuid());
}

}  // namespace

std::string userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* entry = ownEntry();
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') {
        return "";
    }
    return std::string(home) + "/.local/share";
}

std::string loginName() {
    const passwd* entry = ownEntry();
    if (entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    const char* logname = std::getenv("LOGNAME");
    return logname != nullptr ? logname : "";
}

}  // namespace platform
