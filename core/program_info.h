#pragma once

namespace core {

// `--help` and `--version` as a program's single argument: answered before
// anything is opened, so that they touch no port and no file.
// "PROGRAM VERSION" and a line end on standard output.
void printVersion(const char* program);

// Prints the usage or the version when the command line asks for one of
// them; true then, and the program ends with status 0.
bool answeredInfoRequest(int argc, const char* const* argv, const char* program, void (*printUsage)());

}  // namespace core
