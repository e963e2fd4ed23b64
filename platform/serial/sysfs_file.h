#pragma once
// The one-line files of sysfs and /proc (idVendor, latency_timer, comm), read
// by the Linux parts of the port list and of kt7 doctor.
#include <filesystem>
#include <fstream>
#include <string>

namespace platform {

// The file's first line without its line end; empty when it cannot be read.
inline std::string firstLineOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace platform
