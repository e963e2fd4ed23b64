#include "platform/process/local_time.h"

std::tm localTimeOf(std::time_t seconds) {
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}
