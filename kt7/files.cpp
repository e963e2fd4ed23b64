/*
 * Reads parameter files under DOS or console rules into one FileRead, and turns slot values back
 * into parameter text, a setting report or a saved file. Console input from a path and from memory
 * ends in the same function, so both give the same problems and warnings. Text is collected by a
 * sink that appends to a string, and the slot names come from one shared catalogue. The backup
 * names are built from port and time, then numbered until one is free.
 */
#include "kt7/files.h"

#include "core/parameter_file.h"
#include "core/slot_catalogue.h"
#include "core/text_sink.h"

namespace {

// `context` must be the std::string the sink was set up with; the cast has no check.
bool appendToString(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

// Only the two errors in a line's content quote result.line; Ok gives the empty string.
std::string dosProblem(const DosLoadResult& result) {
    switch (result.status) {
    case DosLoadStatus::OpenFailed:
        return "cannot be opened";
    case DosLoadStatus::ReadFailed:
        return "cannot be read";
    case DosLoadStatus::InvalidNumericFormat:
        return "line " + std::to_string(result.line) + " holds no number (DOS rules)";
    case DosLoadStatus::ValueOutOfRange:
        return "line " + std::to_string(result.line) + " holds a value outside 0 to 65535 (DOS rules)";
    case DosLoadStatus::Ok:
        break;
    }
    return "";
}

FileRead readDosRules(const std::string& path) {
    FileRead file;
    DosBuffer dos;
    DosLoadResult result = loadDosParameterFile(path.c_str(), dos);
    file.ok = result.status == DosLoadStatus::Ok;
    file.problem = dosProblem(result);
    // After a failed load the loop does not run, so no DOS values are copied into the result.
    for (int address = 0; address < slotCount && file.ok; ++address) {
        file.values.setValue(address, int32_t(dos.getValue(address)));
    }
    return file;
}

FileRead consoleRulesRead(const ConsoleLoadResult& result, const ConsoleBuffer& values) {
    FileRead file;
    file.values = values;
    file.ok = result.status == FileStatus::Ok;
    if (result.status == FileStatus::OpenFailed) {
        file.problem = "cannot be opened";
    } else if (!file.ok) {
        // A short file is still ok and gets only a warning. The count doubles as the first missing
        // address: after 60 values, slots 0 to 59 are filled and the warning speaks of the slots
        // from 60 on.
        file.problem = "cannot be read";
    } else if (result.valuesRead < slotCount) {
        file.warning = "holds only " + std::to_string(result.valuesRead) + " values; the slots from " +
                       std::to_string(result.valuesRead) + " on are taken as 0";
    }
    return file;
}

FileRead readConsoleRules(const std::string& path) {
    ConsoleBuffer values;
    ConsoleLoadResult result = loadConsoleParameterFile(path.c_str(), values);
    return consoleRulesRead(result, values);
}

const SlotCatalogue& consoleCatalogue() {
    // Filled once, at the first call; later calls share the same catalogue, and C++ makes the
    // initialisation of a local static safe between threads.
    static const SlotCatalogue catalogue = [] {
        SlotCatalogue filled;
        fillCatalogue(filled, CatalogueEdition::Console);
        return filled;
    }();
    return catalogue;
}

bool fileExists(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace

FileRead readParameters(const std::string& path, FileRules rules) {
    return rules == FileRules::Dos ? readDosRules(path) : readConsoleRules(path);
}

FileRead readParameterText(const std::string& bytes) {
    // The source points into `bytes` without copying it, so the string must stay unchanged until
    // the read below is done.
    MemorySource memory{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    ByteSource source = memoryByteSource(memory);
    ConsoleBuffer values;
    ConsoleLoadResult result = readConsoleParameterFile(source, values);
    return consoleRulesRead(result, values);
}

const char* slotName(int address) {
    return consoleCatalogue().getName(address);
}

std::string parameterFileText(const ConsoleBuffer& values) {
    std::string text;
    TextSink sink{&text, appendToString, false};
    writeParameterFileText(sink, values, consoleCatalogue());
    return text;
}

std::string settingReportText(const ConsoleBuffer& values, ReportLanguage language, ReportForm form) {
    std::string text;
    TextSink sink{&text, appendToString, false};
    writeSettingReport(sink, reportValuesOf(values), language, form);
    return text;
}

bool saveParameters(const std::string& path, const ConsoleBuffer& values) {
    return saveParameterFile(path.c_str(), values, consoleCatalogue()) == FileStatus::Ok;
}

bool writeAllTo(FILE* stream, const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // fflush stands first so that it runs even after a short fwrite. Buffered bytes may fail only
    // when flushed, so both results count.
    return std::fflush(stream) == 0 && written;
}

std::string backupFileName(const std::string& portName, const std::tm& when) {
    // Keeps what follows the last separator of either kind: "/dev/ttyUSB0" gives "ttyUSB0". The
    // loop below then makes the rest fit for a file name, so "host:4000" becomes "host_4000".
    size_t cut = portName.find_last_of("/\\");
    std::string port = cut == std::string::npos ? portName : portName.substr(cut + 1);
    for (char& c : port) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (!plain) {
            c = '_';
        }
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
    return "kt7-backup-" + port + "-" + stamp + ".txt";
}

std::string freeBackupName(const std::string& portName, const std::tm& when) {
    std::string name = backupFileName(portName, when);
    // The 4 is the length of ".txt", which backupFileName puts at the end of each name. A taken
    // "x.txt" leads to "x-2.txt", then "x-3.txt".
    std::string stem = name.substr(0, name.size() - 4);
    for (int number = 2; fileExists(name); ++number) {
        name = stem + "-" + std::to_string(number) + ".txt";
    }
    return name;
}
