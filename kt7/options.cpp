/*
 * Turns the argument list into a ParsedLine by means of two tables, one of options and one of
 * commands, which also supply the lines of the help texts. parseCommandLine walks the arguments
 * once: the first plain argument picks the command, and options after it are checked against that
 * command's list. A default port is put in after the walk, when the operands are all known, and
 * the operands are counted last. The first problem ends the parse with its words in the result.
 */
#include "kt7/options.h"

#include <cstring>

namespace {

enum class Kind { Flag, Value };

// `kind` decides which of the two member pointers is set: `flag` for Flag, `value` for Value, the
// other null. applyOption follows the pointer that `kind` names without testing it, so an entry
// that mixes them up would dereference null.
struct OptionSpec {
    const char* longName;
    char shortName;  // 0: none
    Kind kind;
    bool Options::*flag;
    std::string Options::*value;
    // For a Value option the text starts with the value's placeholder and two blanks, as in "FILE
    // write to FILE". optionLines cuts it there and needs those blanks to exist.
    const char* help;
};

const OptionSpec optionSpecs[] = {
    {"help", 'h', Kind::Flag, &Options::help, nullptr, "show this help and end"},
    {"json", 0, Kind::Flag, &Options::json, nullptr, "one JSON document on standard output"},
    {"dos-file", 0, Kind::Flag, &Options::dosFile, nullptr, "read parameter files with nvservice-dos's rules"},
    {"log", 0, Kind::Value, nullptr, &Options::log, "FILE  append a time-stamped transfer log to FILE"},
    {"output", 'o', Kind::Value, nullptr, &Options::output, "FILE  write to FILE instead of standard output"},
    {"backup", 0, Kind::Value, nullptr, &Options::backup, "FILE  save the controller's contents here first"},
    {"backup-overwrite", 0, Kind::Flag, &Options::backupOverwrite, nullptr, "replace the --backup file if it exists"},
    {"include-clock", 0, Kind::Flag, &Options::includeClock, nullptr,
     "also write (verify: compare) the clock slots 49 and 50"},
    {"all", 0, Kind::Flag, &Options::all, nullptr, "write every slot, not only those that differ"},
    {"yes", 'y', Kind::Flag, &Options::yes, nullptr, "write without asking (needed without a terminal)"},
    {"raw", 0, Kind::Flag, &Options::raw, nullptr, "send any value 0 to 65535, also to slots with choices"},
    {"probe", 0, Kind::Flag, &Options::probe, nullptr, "ask each free port for slot 0"},
    {"lang", 0, Kind::Value, nullptr, &Options::lang, "de|en  the report's language"},
    {"form", 0, Kind::Value, nullptr, &Options::form, "console|dos  the report's form (console)"},
    {"listen", 0, Kind::Value, nullptr, &Options::listen, "HOST:PORT  serve there, reachable from other computers"},
    {"version", 0, Kind::Flag, &Options::version, nullptr, "show the version and end"},
};

// Each row gives name, operands, least and most operands (-1: no upper limit), the long option
// names set apart by blanks, and the summary. Operand text that begins with "PORT" also makes
// isPortCommand true, so rewording it can change where the default port is filled in.
const std::vector<CommandSpec> commands = {
    {"ports", "[PORT...]", 0, -1, "probe json", "list the serial ports, or only the PORTs named"},
    {"read", "PORT", 1, 1, "output json log", "read the 64 slots into a parameter file"},
    {"show", "FILE|PORT", 1, 1, "json dos-file log", "the 64 slots as a table"},
    {"diff", "A B", 2, 2, "json dos-file log", "the slots that differ; A and B files or port:PORT"},
    {"verify", "PORT FILE", 2, 2, "include-clock json dos-file log", "compare the controller with a file"},
    {"write", "PORT FILE", 2, 2, "backup backup-overwrite include-clock all yes raw json dos-file log",
     "back up, then write the slots that differ"},
    {"get", "PORT ADDR...", 2, -1, "json log", "read single slots"},
    {"set", "PORT ADDR=VALUE...", 2, -1, "yes raw json log", "write single slots"},
    {"report", "FILE", 1, 1, "lang form output dos-file", "the setting report of a parameter file"},
    {"serve", "PORT", 1, 1, "listen log", "the bench page in the browser, this computer only (Linux)"},
    {"help", "[COMMAND]", 0, 1, "", "the help, or a command's"},
};

bool takes(const CommandSpec* spec, const OptionSpec& option) {
    if (std::strcmp(option.longName, "help") == 0) {
        return true;
    }
    // Before a command is known just help and version pass, so "kt7 --json read" is refused.
    if (spec == nullptr) {
        return std::strcmp(option.longName, "version") == 0;
    }
    // Blanks round both texts make it a match of whole words: "backup" is not found in a list that
    // holds only "backup-overwrite".
    std::string names = std::string(" ") + spec->options + " ";
    return names.find(std::string(" ") + option.longName + " ") != std::string::npos;
}

const OptionSpec* findLong(const std::string& name) {
    for (const OptionSpec& option : optionSpecs) {
        if (name == option.longName) {
            return &option;
        }
    }
    return nullptr;
}

const OptionSpec* findShort(char name) {
    for (const OptionSpec& option : optionSpecs) {
        if (option.shortName != 0 && option.shortName == name) {
            return &option;
        }
    }
    return nullptr;
}

// `next` is the first argument not yet consumed; a value option that takes its value from there
// moves it on, so the main loop does not see that argument again.
struct Cursor {
    const std::vector<std::string>& arguments;
    size_t next;
};

// Stores one option; `inlineValue` is the text after "=" or after a short
// option's letter, null when none.
bool applyOption(ParsedLine& line, const CommandSpec* spec, const OptionSpec* option, const std::string& shown,
                 const char* inlineValue, Cursor& cursor) {
    // The null test comes first because takes needs an option. Once the command is known, a
    // misspelled option gets the same words as one that belongs to another command.
    if (option == nullptr || !takes(spec, *option)) {
        line.problem =
            spec != nullptr ? "the option " + shown + " does not go with " + spec->name : "unknown option " + shown;
        return false;
    }
    if (option->kind == Kind::Flag) {
        if (inlineValue != nullptr) {
            line.problem = "the option " + shown + " takes no value";
            return false;
        }
        line.options.*(option->flag) = true;
        return true;
    }
    // Null means no attached text, so the next argument is consumed, even one that starts with
    // "-". In "--log=" the text is empty but not null, and nothing further is consumed.
    if (inlineValue == nullptr) {
        if (cursor.next >= cursor.arguments.size()) {
            line.problem = "the option " + shown + " needs a value";
            return false;
        }
        inlineValue = cursor.arguments[cursor.next++].c_str();
    }
    line.options.*(option->value) = inlineValue;
    return true;
}

// `spec` is a reference to the caller's pointer: the argument that names the command sets it, and
// later arguments are checked against it. On false, line.problem holds the reason.
bool parseArgument(ParsedLine& line, const CommandSpec*& spec, const std::string& argument, Cursor& cursor,
                   bool& optionsEnded) {
    // A lone "-" is shorter than two characters and so counts as plain, as does anything after
    // "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
        if (line.options.command.empty()) {
            line.options.command = argument;
            spec = findCommand(argument);
            if (spec == nullptr) {
                line.problem = "unknown command " + argument;
                return false;
            }
        } else {
            line.options.operands.push_back(argument);
        }
        return true;
    }
    if (argument == "--") {
        optionsEnded = true;
        return true;
    }
    if (argument[1] == '-') {
        // The first "=" splits, so the value may hold more: "--output=a=b" has it at index 8,
        // giving the 6 characters "output" and the value "a=b".
        size_t equals = argument.find('=');
        std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const char* value = equals == std::string::npos ? nullptr : argument.c_str() + equals + 1;
        return applyOption(line, spec, findLong(name), "--" + name, value, cursor);
    }
    // A run of short flags ("-yh"); a value option takes the rest as its value.
    for (size_t i = 1; i < argument.size(); ++i) {
        const OptionSpec* option = findShort(argument[i]);
        bool valueOption = option != nullptr && option->kind == Kind::Value;
        // "-oout.txt" gives "out.txt" here; "-o" at the end of the argument gives null, and
        // applyOption takes the next argument.
        const char* rest = valueOption && i + 1 < argument.size() ? argument.c_str() + i + 1 : nullptr;
        if (!applyOption(line, spec, option, std::string("-") + argument[i], rest, cursor)) {
            return false;
        }
        if (valueOption) {
            break;
        }
    }
    return true;
}

bool isPortCommand(const CommandSpec& spec) {
    return std::strncmp(spec.operands, "PORT", 4) == 0;
}

// Whether the operands, as given, leave the port out: too few of them, or a
// first one that is an address (get) or ADDR=VALUE (set).
bool portLeftOut(const CommandSpec& spec, const std::vector<std::string>& operands) {
    if (!isPortCommand(spec)) {
        return false;
    }
    if (int(operands.size()) < spec.minOperands) {
        return true;
    }
    // Commands whose operands start with PORT need at least one, so after the count test front()
    // has something to return.
    const std::string& first = operands.front();
    if (std::strcmp(spec.name, "set") == 0) {
        return first.find('=') != std::string::npos;
    }
    // Two operands satisfy "get" even when both are addresses, as in "get 6 7"; one or two digits
    // mark the first as an address, not a port.
    return std::strcmp(spec.name, "get") == 0 && first.size() <= 2 &&
           first.find_first_not_of("0123456789") == std::string::npos;
}

bool checkOperands(ParsedLine& line, const CommandSpec* spec) {
    if (spec == nullptr) {
        if (!line.options.help && !line.options.version) {
            line.problem = "no command given";
            return false;
        }
        return true;
    }
    int count = int(line.options.operands.size());
    // Help skips the count, so "kt7 read --help" works without a port.
    if (line.options.help) {
        return true;
    }
    if (count < spec->minOperands || (spec->maxOperands >= 0 && count > spec->maxOperands)) {
        line.problem = std::string(spec->name) + " takes " + (*spec->operands ? spec->operands : "no operands");
        return false;
    }
    return true;
}

std::string optionLines(const CommandSpec* spec) {
    std::string text;
    for (const OptionSpec& option : optionSpecs) {
        if (!takes(spec, option)) {
            continue;
        }
        std::string names = option.shortName != 0 ? std::string("  -") + option.shortName + ", " : "      ";
        names += std::string("--") + option.longName;
        const char* help = option.help;
        if (option.kind == Kind::Value) {
            const char* space = std::strchr(help, ' ');
            names += " " + std::string(help, size_t(space - help));
            help = space + 2;
        }
        names.resize(names.size() < 30 ? 30 : names.size() + 1, ' ');
        text += names + help + "\n";
    }
    return text;
}

}  // namespace

const std::vector<CommandSpec>& commandSpecs() {
    return commands;
}

const CommandSpec* findCommand(const std::string& name) {
    for (const CommandSpec& spec : commands) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

// A `defaultPort` that is null or empty means there is none. An early return comes before `ok` is
// assigned and leaves the reason in line.problem.
ParsedLine parseCommandLine(const std::vector<std::string>& arguments, const char* defaultPort) {
    ParsedLine line;
    const CommandSpec* spec = nullptr;
    Cursor cursor{arguments, 0};
    bool optionsEnded = false;
    while (cursor.next < arguments.size()) {
        const std::string& argument = arguments[cursor.next++];
        if (!parseArgument(line, spec, argument, cursor, optionsEnded)) {
            return line;
        }
    }
    // Filled in before checkOperands so that it counts: "kt7 read" with a default port passes with
    // one operand.
    if (spec != nullptr && defaultPort != nullptr && *defaultPort != '\0' &&
        portLeftOut(*spec, line.options.operands)) {
        line.options.operands.insert(line.options.operands.begin(), defaultPort);
    }
    line.ok = checkOperands(line, spec);
    return line;
}

std::string overallHelp() {
    std::string text =
        "Usage: kt7 COMMAND [OPTIONS] ...\n"
        "The scriptable service command for the KT7 drive controller.\n\nCommands:\n";
    for (const CommandSpec& spec : commands) {
        std::string usage = std::string("  ") + spec.name + " " + spec.operands;
        usage.resize(usage.size() < 30 ? 30 : usage.size() + 1, ' ');
        text += usage + spec.summary + "\n";
    }
    text += "\nOptions:\n" + optionLines(nullptr);
    text +=
        "\nPORT is a device path, a name in /dev, comN, or on Windows COMn; a serial\n"
        "device server's port is rfc2217://HOST:PORT or tcp://HOST:PORT (plain, no\n"
        "TLS: a trusted network only). KT7_PORT names the port of commands given none.\n"
        "\"kt7 COMMAND --help\" tells a command's options. Exit status: 0 done (no\n"
        "difference), 1 differences found, 2 usage error, 3 the port could not be\n"
        "opened, 4 a transfer failed, 5 a file could not be read or written.\n";
    return text;
}

std::string commandHelp(const CommandSpec& spec) {
    return std::string("Usage: kt7 ") + spec.name + " " + spec.operands + " [OPTIONS]\n" + spec.summary +
           ".\n\nOptions:\n" + optionLines(&spec);
}
