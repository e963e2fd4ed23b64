#include "kt7/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>

namespace kt7 {

namespace {

enum class Kind { Flag, Value };

struct OptionSpec {
    const char* longName;
    char shortName;  // 0: none
    Kind kind;
    bool Options::*flag;
    std::string Options::*value;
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
    {"confirm", 0, Kind::Flag, &Options::confirm, nullptr,
     "read every slot twice, again where the reads differ, until two agree"},
    {"fix", 0, Kind::Flag, &Options::fix, nullptr, "set the adapter's latency timer to 1 ms now, where permitted"},
    {"lang", 0, Kind::Value, nullptr, &Options::lang, "de|en  the report's language"},
    {"form", 0, Kind::Value, nullptr, &Options::form, "console|dos  the report's form (console)"},
    {"listen", 0, Kind::Value, nullptr, &Options::listen, "HOST:PORT  serve there, reachable from other computers"},
    {"record", 0, Kind::Value, nullptr, &Options::record,
     "FILE  the service record to use (default: KT7_RECORD, the data folder)"},
    {"no-record", 0, Kind::Flag, &Options::noRecord, nullptr, "keep no record of this run"},
    {"controller", 0, Kind::Value, nullptr, &Options::controller, "NAME  the controller's name for this run"},
    {"by", 0, Kind::Value, nullptr, &Options::by, "NAME  who does it (default: the login name)"},
    {"note", 0, Kind::Value, nullptr, &Options::note, "TEXT  why, kept with the record"},
    {"other-controller", 0, Kind::Flag, &Options::otherController, nullptr,
     "write values that another controller's record holds"},
    {"slot", 0, Kind::Value, nullptr, &Options::slot, "ADDR  one slot's story"},
    {"since", 0, Kind::Value, nullptr, &Options::since, "DATE  from YYYY-MM-DD (UTC) on"},
    {"visit", 0, Kind::Flag, &Options::visit, nullptr, "the changes between records @A and @B"},
    {"version", 0, Kind::Flag, &Options::version, nullptr, "show the version and end"},
};

bool takes(const CommandRow* row, const OptionSpec& option) {
    if (std::strcmp(option.longName, "help") == 0) {
        return true;
    }
    if (row == nullptr) {
        return std::strcmp(option.longName, "version") == 0;
    }
    std::string names = std::string(" ") + row->options + " ";
    return names.find(std::string(" ") + option.longName + " ") != std::string::npos;
}

// An option word as the messages name it: "--name" without its value, or
// the first letter of a bundle ("-x" of "-xy").
std::string shownOption(const std::string& word) {
    return word.compare(0, 2, "--") == 0 ? word.substr(0, word.find('=')) : word.substr(0, 2);
}

bool looksLikeOption(const std::string& word) {
    return word.size() >= 2 && word[0] == '-';
}

// How many single edits (a letter put in, left out, changed, or two
// neighbours swapped) make one word the other.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        for (size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            size_t change = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The one name a typing slip of `word` makes most likely, or "" when none is
// close: a slip of one letter in a short word, of two in a longer one.
std::string nearestName(const std::string& word, const std::vector<std::string>& names) {
    size_t limit = word.size() <= 4 ? 1 : 2;
    std::string nearest;
    size_t best = limit + 1;
    for (const std::string& name : names) {
        size_t distance = editDistance(word, name);
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

std::string didYouMean(const std::string& nearest) {
    return nearest.empty() ? "" : "; did you mean " + nearest + "?";
}

// "; did you mean --output?" for a long option the command takes under a name one slip away.
std::string nearestOptionWords(const std::string& word, const CommandRow* row) {
    if (word.compare(0, 2, "--") != 0) {
        return "";
    }
    std::vector<std::string> names;
    for (const OptionSpec& option : optionSpecs) {
        if (takes(row, option)) {
            names.push_back(std::string("--") + option.longName);
        }
    }
    return didYouMean(nearestName(shownOption(word), names));
}

std::string notTaken(const std::string& word, const CommandRow& row) {
    return "the option " + shownOption(word) + " does not go with " + row.name + nearestOptionWords(word, &row);
}

// Each option the command takes (row null: before any command), bound to its field of `options`.
void addOptions(CLI::App& app, const CommandRow* row, Options& options) {
    for (const OptionSpec& spec : optionSpecs) {
        if (!takes(row, spec)) {
            continue;
        }
        std::string names = std::string("--") + spec.longName;
        if (spec.shortName != 0) {
            names = std::string("-") + spec.shortName + "," + names;
        }
        CLI::Option* option = spec.kind == Kind::Flag
                                  ? app.add_flag(names, options.*(spec.flag))->disable_flag_override()
                                  : app.add_option(names, options.*(spec.value));
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
}

// The top app takes --help and --version, each row is a subcommand of it
// with its own options and operands. The help is rendered from the table
// below, not by CLI11. What CLI11 cannot place stays in each app's
// remaining(), in the order given, for the messages to name.
void describeCommandLine(CLI::App& top, Options& options) {
    top.set_help_flag();
    top.allow_extras();
    top.require_subcommand(0, 1);
    addOptions(top, nullptr, options);
    for (const CommandRow& row : commandTable()) {
        CLI::App* command = top.add_subcommand(row.name);
        command->set_help_flag();
        command->allow_extras();
        command->add_option("operands", options.operands);
        addOptions(*command, &row, options);
    }
}

// The first word left over: before a command an unknown option or command,
// after it an option the command does not take. Empty when none is.
std::string leftOverProblem(const CLI::App& top, const CommandRow* row, const CLI::App* command) {
    std::vector<std::string> before = top.remaining();
    if (!before.empty()) {
        const std::string& word = before.front();
        return looksLikeOption(word) ? "unknown option " + shownOption(word) + nearestOptionWords(word, nullptr)
                                     : unknownCommandProblem(word);
    }
    std::vector<std::string> after = command != nullptr ? command->remaining() : std::vector<std::string>();
    return after.empty() ? "" : notTaken(after.front(), *row);
}

const OptionSpec* findLong(const std::string& name) {
    for (const OptionSpec& option : optionSpecs) {
        if (name == option.longName) {
            return &option;
        }
    }
    return nullptr;
}

const OptionSpec* findShort(char letter) {
    for (const OptionSpec& option : optionSpecs) {
        if (option.shortName != 0 && letter == option.shortName) {
            return &option;
        }
    }
    return nullptr;
}

// The option a long word names, "--name" or "--name=value".
const OptionSpec* longOptionOf(const std::string& word) {
    if (word.compare(0, 2, "--") != 0) {
        return nullptr;
    }
    size_t equals = word.find('=');
    return findLong(word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
}

// Whether CLI11 takes the next word as this word's value, whatever it looks
// like: a value option with nothing attached ("--backup", "--backup=", "-o",
// or a bundle's value letter that ends it, "-yo").
bool wantsNextWord(const std::string& word) {
    const OptionSpec* option = longOptionOf(word);
    if (option != nullptr) {
        size_t equals = word.find('=');
        return option->kind != Kind::Flag && (equals == std::string::npos || equals + 1 == word.size());
    }
    if (!looksLikeOption(word) || word[1] == '-') {
        return false;
    }
    for (size_t letter = 1; letter < word.size(); ++letter) {
        const OptionSpec* shortOption = findShort(word[letter]);
        if (shortOption != nullptr && shortOption->kind != Kind::Flag) {
            return letter + 1 == word.size();  // else the rest of the bundle is its value
        }
    }
    return false;
}

// "--flag=value" with a value CLI11 refuses for a flag: any but "" and "true".
bool flagGivenValue(const std::string& word) {
    const OptionSpec* option = longOptionOf(word);
    if (option == nullptr || option->kind != Kind::Flag || word.find('=') == std::string::npos) {
        return false;
    }
    std::string value = word.substr(word.find('=') + 1);
    return !value.empty() && value != "true";
}

// CLI11 breaks a parse off by ArgumentMismatch for a flag given a value, or
// for a value option that ended the line (the last word, or a bundle's last
// letter) without one; the words tell which.
std::string mismatchProblem(const CLI::ArgumentMismatch& error, const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (flagGivenValue(words[i]) && (i == 0 || !wantsNextWord(words[i - 1]))) {
            return "the option " + shownOption(words[i]) + " takes no value";
        }
    }
    if (words.empty()) {
        return error.what();
    }
    const std::string& last = words.back();
    return "the option " + (last.compare(0, 2, "--") == 0 ? shownOption(last) : std::string("-") + last.back()) +
           " needs a value";
}

// "--name=value" words CLI11 takes its own way: a flag given "true" or ""
// is still a flag to it, and a value option given "" takes the next word as
// its value, so "--backup= com1 new.txt" would name the port as the backup.
std::string attachedValueProblem(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        size_t equals = word.find('=');
        if (word.compare(0, 2, "--") != 0 || equals == std::string::npos) {
            continue;
        }
        const OptionSpec* option = findLong(word.substr(2, equals - 2));
        if (option != nullptr && option->kind == Kind::Flag) {
            return "the option " + shownOption(word) + " takes no value";
        }
        if (option != nullptr && equals + 1 == word.size()) {
            return "the option " + shownOption(word) + " needs a value";
        }
    }
    return "";
}

// The words CLI11 parses: those before "--". CLI11 hands a "--" back to the
// top app once a command has an operand, so what follows it is taken here.
struct SplitWords {
    std::vector<std::string> options;
    std::vector<std::string> operands;  // after "--"
};

SplitWords splitAtEnd(const std::vector<std::string>& arguments) {
    auto end = std::find(arguments.begin(), arguments.end(), std::string("--"));
    SplitWords split;
    split.options.assign(arguments.begin(), end);
    if (end != arguments.end()) {
        split.operands.assign(end + 1, arguments.end());
    }
    return split;
}

// The line as CLI11 parsed the words before "--": its command, and the first problem.
std::string parseOptions(const std::vector<std::string>& words, ParsedLine& line) {
    CLI::App top;
    describeCommandLine(top, line.options);
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes them last first
    std::string broken;
    try {
        top.parse(reversed);
    } catch (const CLI::ArgumentMismatch& error) {
        broken = mismatchProblem(error, words);
    } catch (const CLI::ParseError& error) {
        broken = error.what();
    }
    std::vector<CLI::App*> given = top.get_subcommands();
    const CLI::App* command = given.empty() ? nullptr : given.front();
    line.command = command != nullptr ? findCommand(command->get_name()) : nullptr;
    std::string problem = leftOverProblem(top, line.command, command);
    problem = problem.empty() ? broken : problem;
    // A word such as "-5" CLI11 takes for an operand; here, as ever, it is an option.
    for (const std::string& operand : line.options.operands) {
        if (problem.empty() && looksLikeOption(operand)) {
            problem = notTaken(operand, *line.command);
        }
    }
    return problem;
}

// The words after "--": operands, or the command and its operands where none was given before.
std::string takeOperandsAfterEnd(std::vector<std::string> words, ParsedLine& line) {
    if (line.command == nullptr && !words.empty()) {
        line.command = findCommand(words.front());
        if (line.command == nullptr) {
            return unknownCommandProblem(words.front());
        }
        words.erase(words.begin());
    }
    line.options.operands.insert(line.options.operands.end(), words.begin(), words.end());
    return "";
}

// Whether the operands, as given, leave the port out, as the row tells.
bool portLeftOut(const CommandRow& row, const std::vector<std::string>& operands) {
    if (row.leftOutPort == LeftOutPort::Never) {
        return false;
    }
    if (int(operands.size()) < row.minOperands) {
        return true;
    }
    const std::string& first = operands.front();
    if (row.leftOutPort == LeftOutPort::TooFewOrSetting) {
        return first.find('=') != std::string::npos;
    }
    return row.leftOutPort == LeftOutPort::TooFewOrAddress && first.size() <= 2 &&
           first.find_first_not_of("0123456789") == std::string::npos;
}

bool checkOperands(ParsedLine& line, const CommandRow* row) {
    if (row == nullptr) {
        if (!line.options.help && !line.options.version) {
            line.problem = "no command given";
            return false;
        }
        return true;
    }
    int count = int(line.options.operands.size());
    if (line.options.help) {
        return true;
    }
    if (count < row->minOperands || (row->maxOperands >= 0 && count > row->maxOperands)) {
        line.problem = std::string(row->name) + " takes " + (*row->operands ? row->operands : "no operands");
        return false;
    }
    return true;
}

std::string optionLines(const CommandRow* row) {
    std::string text;
    for (const OptionSpec& option : optionSpecs) {
        if (!takes(row, option)) {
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

std::string unknownCommandProblem(const std::string& word) {
    std::vector<std::string> names;
    for (const CommandRow& row : commandTable()) {
        names.push_back(row.name);
    }
    return "unknown command " + word + didYouMean(nearestName(word, names));
}

ParsedLine parseCommandLine(const std::vector<std::string>& arguments, const char* defaultPort) {
    ParsedLine line;
    SplitWords words = splitAtEnd(arguments);
    line.problem = parseOptions(words.options, line);
    if (line.problem.empty()) {
        line.problem = attachedValueProblem(words.options);
    }
    if (line.problem.empty()) {
        line.problem = takeOperandsAfterEnd(words.operands, line);
    }
    if (!line.problem.empty()) {
        return line;
    }
    const CommandRow* row = line.command;
    if (row != nullptr) {
        line.options.command = row->name;
        line.options.row = row;
    }
    if (row != nullptr && defaultPort != nullptr && *defaultPort != '\0' && portLeftOut(*row, line.options.operands)) {
        line.options.operands.insert(line.options.operands.begin(), defaultPort);
    }
    line.ok = checkOperands(line, row);
    return line;
}

bool isKnownOption(const std::string& longName) {
    return findLong(longName) != nullptr;
}

std::string overallHelp() {
    std::string text =
        "Usage: kt7 COMMAND [OPTIONS] ...\n"
        "The scriptable service command for the KT7 drive controller.\n\nCommands:\n";
    for (const CommandRow& row : commandTable()) {
        std::string usage = std::string("  ") + row.name + " " + row.operands;
        usage.resize(usage.size() < 30 ? 30 : usage.size() + 1, ' ');
        text += usage + row.help + "\n";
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

std::string commandHelp(const CommandRow& row) {
    return std::string("Usage: kt7 ") + row.name + " " + row.operands + " [OPTIONS]\n" + row.help + ".\n\nOptions:\n" +
           optionLines(&row);
}

}  // namespace kt7
