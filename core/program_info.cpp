/*
 * Recognises --help or --version as the only argument and answers through the caller's usage
 * function or a version line, reporting back whether it did.
 */
#include "core/program_info.h"

#include <cstdio>
#include <cstring>

#include "core/version.h"

namespace core {

namespace {

enum class InfoRequest { None, Help, Version };

InfoRequest infoRequestOf(int argc, const char* const* argv) {
    // argc counts the program name too, so 2 means exactly one argument; "--help" beside another
    // argument is no request.
    if (argc != 2) {
        return InfoRequest::None;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        return InfoRequest::Help;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        return InfoRequest::Version;
    }
    return InfoRequest::None;
}

}  // namespace

void printVersion(const char* program) {
    std::printf("%s %s\n", program, kt7Version);
}

bool answeredInfoRequest(int argc, const char* const* argv, const char* program, void (*printUsage)()) {
    switch (infoRequestOf(argc, argv)) {
    case InfoRequest::Help:
        printUsage();
        return true;
    case InfoRequest::Version:
        printVersion(program);
        return true;
    case InfoRequest::None:
        break;
    }
    return false;
}

}  // namespace core
