/*
 * Takes both answers from the environment alone; an unset variable gives an empty string, not a
 * null pointer.
 */
#include "platform/process/user_places.h"

#include <cstdlib>

namespace platform {

std::string userDataFolder() {
    const char* local = std::getenv("LOCALAPPDATA");
    return local != nullptr ? local : "";
}

std::string loginName() {
    const char* name = std::getenv("USERNAME");
    return name != nullptr ? name : "";
}

}  // namespace platform
