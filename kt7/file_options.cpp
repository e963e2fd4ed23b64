/*
 * Tests the -o, --log and --backup names in that order, then the clash of --json with -o -, and
 * returns the words for the first problem met.
 */
#include "kt7/file_options.h"

#include "platform/files/file_places.h"
#include "platform/serial/serial_network.h"

namespace kt7 {

namespace {

bool namesAPort(const std::string& name) {
    return platform::hasAddressScheme(name.c_str()) || platform::leadsToOtherDevice(name.c_str());
}

}  // namespace

std::string fileOptionProblem(const Options& options) {
    const struct {
        const char* option;
        const std::string& name;
    } named[] = {{"-o", options.output}, {"--log", options.log}, {"--backup", options.backup}};
    for (const auto& file : named) {
        // Only -o takes "-" as standard output. Its second character is 'o', where --log and
        // --backup have another '-', so a "-" given to those is tested like any name.
        bool standardOutput = file.name == "-" && file.option[1] == 'o';
        if (!file.name.empty() && !standardOutput && namesAPort(file.name)) {
            return std::string(file.option) + " " + file.name + " is a port or device, not a file; nothing done";
        }
    }
    if (options.json && options.output == "-") {
        return "--json and -o - would both go to standard output; -o names a file for the parameter text";
    }
    return "";
}

}  // namespace kt7
