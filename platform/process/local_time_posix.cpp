#include "platform/process/local_time.h"

namespace platform {

std::tm localTimeOf(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);  // the reentrant form: no static buffer shared between calls
    return local;
}

}  // namespace platform
