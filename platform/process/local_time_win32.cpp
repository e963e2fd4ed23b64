/*
 * Converts seconds to local calendar time; localtime_s takes the result first.
 */
#include "platform/process/local_time.h"

namespace platform {

std::tm localTimeOf(std::time_t seconds) {
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}

}  // namespace platform
