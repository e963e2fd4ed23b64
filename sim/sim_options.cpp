/*
 * Turns the command line into a SimOptions and refuses anything malformed or out of range. A table
 * pairs each option name with a small setter; parseSimOptions registers the rows with CLI11, whose
 * callbacks reach the setters through applyRule. Setters return false for a bad value, and the
 * first refusal is remembered and reported after the parse. Path options keep pointers into argv
 * instead of copies, so argv must outlive the options. Help and version requests are looked for
 * before the library sees anything.
 */
#include "sim/sim_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

// Printed for --help and after the message for a bad command line. The accepted ranges stand in
// optionRules and in the setters, so a new or changed option touches all three places.
const char simUsage[] =
    "usage: kt7-sim (--link PATH | --device DEV) [options]\n"
    "       kt7-sim --help | --version\n"
    "  --link PATH          serve a pseudo-terminal; PATH becomes a link to it\n"
    "  --device DEV         serve a serial device (1200 baud 8N1) instead\n"
    "  --nvram FILE         load the 64 slots from this parameter file, save them after each write\n"
    "  --trace FILE         append every byte received to FILE\n"
    "  --line-log FILE      append each line setting the other side sets (\"1200 8N1\") to FILE\n"
    "  --baud N             pace input and output like a line at N baud (default: unpaced)\n"
    "faults:\n"
    "  --silent             answer nothing\n"
    "  --silent-at A,B,...  no answer to reads of these addresses\n"
    "  --cut N              read replies end after N characters\n"
    "  --gap MS             pause MS ms after the 2nd character of each read reply\n"
    "  --reply TEXT         answer every read with these 5 characters, then CR LF\n"
    "  --no-store           acknowledge writes without storing them\n"
    "  --noise-burst MS     after each read reply, noise for MS ms\n"
    "  --noise              noise all the time\n"
    "  --burst MS:TEXT      send TEXT (up to 64 characters) once, MS ms after start\n"
    "  --write-answer TEXT  answer every write with TEXT (up to 16 characters), then CR LF;\n"
    "                       none: answer writes with nothing\n"

    "  --latency MS[:JITTER]\n"
    "                       deliver what is sent in packets, one every MS ms, as a USB\n"
    "                       serial adapter does; JITTER (0..1) varies each period by up\n"
    "                       to that fraction either way\n"
    "  --late-at ADDR:MS[:TIMES][,ADDR:MS[:TIMES]...]\n"
    "                       answer the first TIMES (default 1) reads of ADDR MS ms late;\n"
    "                       up to 4 addresses\n"
    "  --ending TEXT        close read replies with TEXT (1..2 characters; \\r \\n \\t \\s \\\\\n"
    "                       escapes; none: nothing) in place of CR LF\n"
    "  --ending-delay MS    send the characters after the fifth MS ms later\n"
    "  --ending-at A,B,...  --ending and --ending-delay only at these addresses\n"
    "  --write-time MS      take MS ms over each write before the next command\n"
    "  --dup PERCENT        double PERCENT % of the characters sent\n"
    "  --ack-delay MS       answer writes MS ms late\n"
    "  --lag                answer each read with the value of the address read before\n"
    "  --flip PERCENT       turn a digit of PERCENT % of the read replies into another digit\n"
    "  --random-faults SEED:PERCENT\n"
    "                       hit PERCENT % of the commands with a random fault\n";

namespace {

// Whole decimal number within [low, high], nothing else in the text.
bool parseNumber(const char* text, long low, long high, long* number) {
    // An empty text needs its own test: strtol would give 0 and stop at the terminator, which
    // would pass as a valid number wherever 0 is allowed.
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves end at the x and is
    // refused. A number too large for long comes back as the nearest limit of long and is refused
    // by any narrower range.
    if (*end != '\0' || value < low || value > high) {
        return false;
    }
    *number = value;
    return true;
}

// "N:REST" with N a whole number within [low, high]: gives REST, nullptr when the form is off.
const char* numberBeforeColon(const char* text, long low, long high, long* number) {
    const char* colon = std::strchr(text, ':');
    char head[16];
    // Length 0 stands both for a missing colon and for nothing in front of it. Only the first
    // colon splits, so "250:AB:C" gives 250 and "AB:C". The result points into the caller's text
    // and may be empty, which callers have to check.
    size_t length = colon ? static_cast<size_t>(colon - text) : 0;
    if (length == 0 || length >= sizeof head) {
        return nullptr;
    }
    std::memcpy(head, text, length);
    head[length] = '\0';
    return parseNumber(head, low, high, number) ? colon + 1 : nullptr;
}

// The field keeps its value when the text is refused. The limits must fit an int, since the number
// is narrowed after the check.
bool setInt(int* field, const char* text, long low, long high) {
    long number = 0;
    if (!parseNumber(text, low, high, &number)) {
        return false;
    }
    *field = static_cast<int>(number);
    return true;
}

// This and the four path setters below store the pointer itself, not a copy, and refuse an empty
// name. The pointer is already stored by then, but a refusal makes the whole parse end as Bad.
bool setLink(SimOptions& o, const char* arg) {
    o.linkPath = arg;
    return *arg != '\0';
}
bool setDevice(SimOptions& o, const char* arg) {
    o.devicePath = arg;
    return *arg != '\0';
}
bool setNvram(SimOptions& o, const char* arg) {
    o.nvramPath = arg;
    return *arg != '\0';
}
bool setTrace(SimOptions& o, const char* arg) {
    o.tracePath = arg;
    return *arg != '\0';
}
bool setLineLog(SimOptions& o, const char* arg) {
    o.lineLogPath = arg;
    return *arg != '\0';
}
// 0 is below the range, so unpaced operation is had by leaving the option out, not by asking for
// 0.
bool setBaud(SimOptions& o, const char* arg) {
    return setInt(&o.baud, arg, 50, 4000000);
}
bool setSilent(SimOptions& o, const char*) {
    o.faults.silent = true;
    return true;
}
bool setCut(SimOptions& o, const char* arg) {
    return setInt(&o.faults.cutAfter, arg, 0, readReplyLength);
}
bool setGap(SimOptions& o, const char* arg) {
    return setInt(&o.faults.gapMs, arg, 0, 60000);
}
bool setNoStore(SimOptions& o, const char*) {
    o.faults.noStore = true;
    return true;
}
bool setNoiseBurst(SimOptions& o, const char* arg) {
    return setInt(&o.faults.noiseBurstMs, arg, 1, 60000);
}
bool setNoise(SimOptions& o, const char*) {
    o.faults.steadyNoise = true;
    return true;
}

// Copies six bytes: the five characters and the terminator. The length test has to come first, as
// it fixes what the copy may read.
bool setReply(SimOptions& o, const char* arg) {
    if (std::strlen(arg) != 5) {
        return false;
    }
    std::memcpy(o.faults.replyText, arg, 6);
    o.faults.fixedReply = true;
    return true;
}

// The text begins after the first colon and may hold colons itself: "500:A:B" sends "A:B" after
// 500 ms. A bad time and an empty text both end up as length 0 and are refused. The capacity
// counts the terminator, hence the >= in the test.
bool setBurst(SimOptions& o, const char* arg) {
    long atMs = 0;
    const char* text = numberBeforeColon(arg, 0, 3600000, &atMs);
    size_t textLength = text ? std::strlen(text) : 0;
    if (textLength == 0 || textLength >= burstTextCapacity) {
        return false;
    }
    o.faults.burstAtMs = static_cast<int>(atMs);
    std::memcpy(o.faults.burstText, text, textLength + 1);
    return true;
}

// The word none is taken as the request for silence, so it cannot itself be sent as an answer.
// Other texts must leave room for the terminator within writeAnswerCapacity.
bool setWriteAnswer(SimOptions& o, const char* arg) {
    o.faults.writesUnanswered = std::strcmp(arg, "none") == 0;
    if (o.faults.writesUnanswered) {
        return true;
    }
    size_t length = std::strlen(arg);
    if (length == 0 || length >= writeAnswerCapacity) {
        return false;
    }
    std::memcpy(o.faults.writeAnswerText, arg, length + 1);
    o.faults.writeAnswer = true;
    return true;
}

// Calls take(item) for each comma-separated item of `arg` (each under 24
// characters); false when one is empty, too long or not taken.
template <typename Take>
bool forEachListItem(const char* arg, Take take) {
    // Each item is copied out so that it ends in a terminator, which parseNumber and the other
    // callees rely on. Items are taken as they are found, so those before a bad one have already
    // had their effect. A trailing comma, as in "3,", leaves an empty last item and fails.
    char item[24];
    const char* p = arg;
    while (true) {
        const char* comma = std::strchr(p, ',');
        size_t length = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        if (length == 0 || length >= sizeof item) {
            return false;
        }
        std::memcpy(item, p, length);
        item[length] = '\0';
        if (!take(item)) {
            return false;
        }
        if (!comma) {
            return true;
        }
        p = comma + 1;
    }
}

// Builds a set with one bit per address: "0,5" gives 1 + 32 = 33. An address named twice sets the
// same bit again. The 1 has to be 64 bits wide, since addresses go up to 63.
bool setAddressList(uint64_t* addresses, const char* arg) {
    *addresses = 0;
    return forEachListItem(arg, [addresses](const char* item) {
        long address = 0;
        if (!parseNumber(item, 0, 63, &address)) {
            return false;
        }
        *addresses |= uint64_t{1} << address;
        return true;
    });
}

bool setSilentAt(SimOptions& o, const char* arg) {
    return setAddressList(&o.faults.silentAddresses, arg);
}

// Even 0 per cent switches random faults on, so main still prints the count of hits at the end.
bool setRandomFaults(SimOptions& o, const char* arg) {
    long seed = 0;
    long percent = 0;
    const char* rest = numberBeforeColon(arg, 0, 2147483647L, &seed);
    if (rest == nullptr || !parseNumber(rest, 0, 100, &percent)) {
        return false;
    }
    o.faults.random = RandomFaults{true, static_cast<uint32_t>(seed), static_cast<int>(percent)};
    return true;
}

// A fraction from 0 to 1 with up to two decimals ("0.5", ".25", "1"), in per cent.
bool parseFractionPercent(const char* text, int* percent) {
    long whole = 0;
    const char* dot = std::strchr(text, '.');
    if (dot == nullptr) {
        if (!parseNumber(text, 0, 1, &whole)) {
            return false;
        }
        *percent = static_cast<int>(whole * 100);
        return true;
    }
    // In front of the point there may be nothing or a single 0 or 1; "00.5" and "2.5" are refused
    // here.
    if (dot != text && !(dot == text + 1 && (*text == '0' || *text == '1'))) {
        return false;
    }
    whole = dot == text ? 0 : *text - '0';
    size_t decimals = std::strlen(dot + 1);
    long hundredths = 0;
    if (decimals == 0 || decimals > 2 || !parseNumber(dot + 1, 0, 99, &hundredths)) {
        return false;
    }
    // One decimal counts tenths and two count hundredths: ".5" gives 5 * 10 = 50, while ".05"
    // gives 5 * 1 = 5.
    hundredths *= decimals == 1 ? 10 : 1;
    // The digit and the decimals are each in range by now, but their sum may not be: "1.0" gives
    // 100 and passes, "1.01" gives 101 and is refused.
    if (whole * 100 + hundredths > 100) {
        return false;
    }
    *percent = static_cast<int>(whole * 100 + hundredths);
    return true;
}

// "16:0.5" gives 16 ms and 50 per cent; "16" alone gives no jitter. A bad number before the colon
// also takes the branch without jitter, where setInt refuses the text because of the colon in it.
bool setLatency(SimOptions& o, const char* arg) {
    long ms = 0;
    const char* jitter = std::strchr(arg, ':') ? numberBeforeColon(arg, 0, 1000, &ms) : nullptr;
    if (jitter == nullptr) {
        o.faults.latencyJitterPercent = 0;
        return setInt(&o.faults.latencyMs, arg, 0, 1000);
    }
    o.faults.latencyMs = static_cast<int>(ms);
    return parseFractionPercent(jitter, &o.faults.latencyJitterPercent);
}

// "ADDR:MS" or "ADDR:MS:TIMES".
bool parseLateRead(const char* item, FaultPlan::LateRead* late) {
    long address = 0;
    long ms = 0;
    const char* rest = numberBeforeColon(item, 0, 63, &address);
    if (rest == nullptr) {
        return false;
    }
    // "12:500:3" gives address 12, 500 ms and 3 times; "12:500" has no second colon and keeps the
    // default of 1. With a bad time before a second colon, times is null too, and setInt then
    // refuses the rest because of that colon.
    const char* times = std::strchr(rest, ':') ? numberBeforeColon(rest, 0, 60000, &ms) : nullptr;
    late->address = static_cast<int>(address);
    late->times = 1;
    if (times == nullptr) {
        return setInt(&late->ms, rest, 0, 60000);
    }
    late->ms = static_cast<int>(ms);
    return setInt(&late->times, times, 1, 100);
}

// The entries are collected locally and reach the options only once the whole list has parsed. The
// count is tested before an entry is filled, so an item beyond lateReadCapacity fails the list
// instead of running past the array. The first entry goes into the plan's single fields, the
// others into moreLate, shifted down by one.
bool setLateAt(SimOptions& o, const char* arg) {
    FaultPlan::LateRead entries[lateReadCapacity];
    int count = 0;
    bool parsed = forEachListItem(
        arg, [&](const char* item) { return count < lateReadCapacity && parseLateRead(item, &entries[count++]); });
    if (!parsed) {
        return false;
    }
    o.faults.lateAddress = entries[0].address;
    o.faults.lateMs = entries[0].ms;
    o.faults.lateTimes = entries[0].times;
    for (int i = 1; i < lateReadCapacity; ++i) {
        o.faults.moreLate[i - 1] = entries[i];
    }
    return true;
}

// Up to two characters, "none" for no ending at all; \r, \n, \t, \s (a blank) and \\ stand for themselves.
bool setEnding(SimOptions& o, const char* arg) {
    o.faults.endingLength = 0;
    if (std::strcmp(arg, "none") == 0) {
        return true;
    }
    for (const char* p = arg; *p != '\0'; ++p) {
        char c = *p;
        if (c == '\\') {
            // Pairs of an escape letter and the character it gives, letters at even places. For
            // \n, the n is found at place 2 and the line feed follows at place 3. A match at an
            // odd place is a result and not a letter, as with a backslash before a real blank, and
            // is refused.
            const char* escapes = "r\rn\nt\ts \\\\";
            // strchr also finds the terminator, so a backslash at the very end has to be caught
            // before the search.
            const char* found = p[1] != '\0' ? std::strchr(escapes, p[1]) : nullptr;
            if (found == nullptr || (found - escapes) % 2 != 0) {
                return false;
            }
            c = found[1];
            // Skips the escape letter; the loop's own step then moves past it.
            ++p;
        }
        // Tested before storing, so a third character is refused and never written.
        if (o.faults.endingLength == 2) {
            return false;
        }
        o.faults.ending[o.faults.endingLength++] = c;
    }
    // An empty text is refused; only none, handled above, asks for a length of 0.
    return o.faults.endingLength > 0;
}

bool setEndingDelay(SimOptions& o, const char* arg) {
    return setInt(&o.faults.endingDelayMs, arg, 0, 60000);
}

bool setEndingAt(SimOptions& o, const char* arg) {
    return setAddressList(&o.faults.endingAddresses, arg);
}

bool setWriteTime(SimOptions& o, const char* arg) {
    return setInt(&o.faults.writeTimeMs, arg, 0, 60000);
}

bool setDup(SimOptions& o, const char* arg) {
    return setInt(&o.faults.dupPercent, arg, 0, 100);
}

bool setLag(SimOptions& o, const char*) {
    o.faults.lag = true;
    return true;
}

bool setFlip(SimOptions& o, const char* arg) {
    return setInt(&o.faults.flipPercent, arg, 0, 100);
}

bool setAckDelay(SimOptions& o, const char* arg) {
    return setInt(&o.faults.ackDelayMs, arg, 0, 60000);
}

// argumentName does two jobs: null marks a switch, and any other text is what the error message
// says the option needs. apply returns false to refuse its argument.
struct OptionRule {
    const char* name;
    const char* argumentName;  // nullptr: a switch without argument
    bool (*apply)(SimOptions& options, const char* argument);
};

// The ranges in the texts only inform the user; the setters enforce them, so the two must be
// changed together. The callbacks in parseSimOptions keep references to these rows.
const OptionRule optionRules[] = {
    {"--link", "PATH", setLink},
    {"--device", "DEV", setDevice},
    {"--nvram", "FILE", setNvram},
    {"--trace", "FILE", setTrace},
    {"--line-log", "FILE", setLineLog},
    {"--baud", "N (50..4000000)", setBaud},
    {"--silent", nullptr, setSilent},
    {"--silent-at", "A,B,... (addresses 0..63)", setSilentAt},
    {"--cut", "N (0..7)", setCut},
    {"--gap", "MS (0..60000)", setGap},
    {"--reply", "TEXT (exactly 5 characters)", setReply},
    {"--no-store", nullptr, setNoStore},
    {"--noise-burst", "MS (1..60000)", setNoiseBurst},
    {"--noise", nullptr, setNoise},
    {"--burst", "MS:TEXT (MS 0..3600000, TEXT 1..64 characters)", setBurst},
    {"--write-answer", "TEXT (1..16 characters, or none)", setWriteAnswer},
    {"--latency", "MS[:JITTER] (MS 0..1000, JITTER 0..1)", setLatency},
    {"--late-at", "ADDR:MS[:TIMES][,...] (ADDR 0..63, MS 0..60000, TIMES 1..100, up to 4)", setLateAt},
    {"--ending", "TEXT (1..2 characters, \\r \\n \\t \\\\ escapes, or none)", setEnding},
    {"--ending-delay", "MS (0..60000)", setEndingDelay},
    {"--ending-at", "A,B,... (addresses 0..63)", setEndingAt},
    {"--write-time", "MS (0..60000)", setWriteTime},
    {"--dup", "PERCENT (0..100)", setDup},
    {"--ack-delay", "MS (0..60000)", setAckDelay},
    {"--lag", nullptr, setLag},
    {"--flip", "PERCENT (0..100)", setFlip},
    {"--random-faults", "SEED:PERCENT (percent 0..100)", setRandomFaults},
};

// snprintf cuts a message that is too long and still ends it. Each format used here takes two
// strings, so a caller with just one leaves the second empty.
OptionsOutcome bad(char* message, size_t size, const char* format, const char* a, const char* b = "") {
    std::snprintf(message, size, format, a, b);
    return OptionsOutcome::Bad;
}

OptionsOutcome needs(char* message, size_t size, const OptionRule& rule) {
    if (rule.argumentName == nullptr) {
        return bad(message, size, "bad option %s%s", rule.name);
    }
    return bad(message, size, "%s needs %s", rule.name, rule.argumentName);
}

// --help and --version win wherever they stand, even where a value is due.
OptionsOutcome infoAsked(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return OptionsOutcome::Help;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return OptionsOutcome::Version;
        }
    }
    return OptionsOutcome::Run;
}

// The value as it stands in argv ("--link PATH" or "--link=PATH"), the last
// time the option was given: the options keep pointers into argv.
const char* valueInArgv(int argc, const char* const* argv, const char* name, const std::string& value) {
    // Searches from the end, to match the library's rule that the last of a repeated option
    // counts. The value is compared too, so the pointer returned has the text the library passed
    // on. It is needed because the library's string does not last, while the options keep the
    // pointer.
    size_t nameLength = std::strlen(name);
    for (int i = argc - 1; i >= 1; --i) {
        const char* argument = argv[i];
        if (std::strncmp(argument, name, nameLength) == 0 && argument[nameLength] == '=' &&
            value == argument + nameLength + 1) {
            return argument + nameLength + 1;
        }
        if (i + 1 < argc && std::strcmp(argument, name) == 0 && value == argv[i + 1]) {
            return argv[i + 1];
        }
    }
    return nullptr;
}

// The one parse: every rule an option of the library, which takes "--name
// value" and "--name=value" alike; the first value a rule refuses is kept.
struct Parse {
    int argc;
    const char* const* argv;
    SimOptions& options;
    const OptionRule* refused = nullptr;
};

// Once a rule has refused, no later one is applied, so the message names the first refusal. A
// value that cannot be found in argv counts as refused. Switches get an empty text, which their
// setters ignore.
void applyRule(Parse& parse, const OptionRule& rule, const std::string& value) {
    const char* argument = rule.argumentName == nullptr ? "" : valueInArgv(parse.argc, parse.argv, rule.name, value);
    if (parse.refused == nullptr && (argument == nullptr || !rule.apply(parse.options, argument))) {
        parse.refused = &rule;
    }
}

// The library runs out of arguments only for an option that stands last
// ("--baud" or "--baud="): its rule, or null.
const OptionRule* ruleLeftWithoutValue(int argc, const char* const* argv) {
    const char* last = argv[argc - 1];
    for (const OptionRule& rule : optionRules) {
        size_t length = std::strlen(rule.name);
        // The name must be followed by the end or an equals sign; otherwise a last argument
        // "--noise-burst" would also match "--noise".
        bool named = std::strncmp(last, rule.name, length) == 0 && (last[length] == '\0' || last[length] == '=');
        if (named && rule.argumentName != nullptr) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

// Resets the options before anything else, so every field not named on the command line has its
// default. The message is written only for Bad. When several things are wrong, the order of the
// checks decides which is told: errors thrown by the library, unknown options, refused values,
// then the choice of line.
OptionsOutcome parseSimOptions(int argc, const char* const* argv, SimOptions& options, char* message,
                               size_t messageSize) {
    options = SimOptions{};
    OptionsOutcome info = infoAsked(argc, argv);
    if (info != OptionsOutcome::Run) {
        return info;
    }
    Parse parse{argc, argv, options};
    CLI::App app;
    app.set_help_flag();  // --help is the program's own, above
    // Unknown arguments are gathered instead of thrown as an error, so the program can name the
    // first one in its own words below.
    app.allow_extras();
    for (const OptionRule& rule : optionRules) {
        // The callbacks hold references: rule refers to a row of the static table and parse to a
        // local that outlives the call to app.parse.
        CLI::Option* option =
            rule.argumentName == nullptr
                ? app.add_flag_callback(rule.name, [&parse, &rule] { applyRule(parse, rule, ""); })
                : app.add_option_function<std::string>(
                      rule.name, [&parse, &rule](const std::string& value) { applyRule(parse, rule, value); });
        // Without this policy the library would reject a single-value option given twice.
        // valueInArgv depends on the last one winning.
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& error) {
        const OptionRule* rule = ruleLeftWithoutValue(argc, argv);
        return rule != nullptr ? needs(message, messageSize, *rule) : bad(message, messageSize, "%s%s", error.what());
    } catch (const CLI::ParseError& error) {
        return bad(message, messageSize, "%s%s", error.what());
    }
    std::vector<std::string> unknown = app.remaining();
    if (!unknown.empty()) {
        return bad(message, messageSize, "unknown option %s%s", unknown.front().c_str());
    }
    if (parse.refused != nullptr) {
        return needs(message, messageSize, *parse.refused);
    }
    // The two sides are equal when both paths are null or both are set, and either case is
    // refused. openServed and closeServed in the main program rely on exactly one being given.
    if ((options.linkPath == nullptr) == (options.devicePath == nullptr)) {
        return bad(message, messageSize, "give either --link PATH or --device DEV%s%s", "");
    }
    return OptionsOutcome::Run;
}

}  // namespace sim
