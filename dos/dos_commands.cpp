#include <cstring>
#include "core/parameter_file.h"
#include "core/setting_report.h"
#include "dos/com_link.h"
#include "dos/dos_program.h"
#include "dos/screen_text.h"

using namespace core;

namespace dos {

namespace {

constexpr const char* readErrorText = "Read Error at adress %ddez";
constexpr const char* verifyErrorText = "Verify Error at adress %ddez";
constexpr const char* sendErrorText = "Send Error at adress %ddez: %s: %s";
constexpr const char* fileNamePrompt = "Filename: ";
constexpr const char* noAnswerText = "no answer from the controller";

void showSendError(int32_t address) {
    showLineFormat(sendErrorText, address, comLink.hardware.deviceName(), comLink.hardware.lastErrorText());
}

enum class VerifyOutcome { Verified, Mismatch, SendFailed };

struct VerifyResult {
    VerifyOutcome outcome;
    int32_t address;  // where a mismatch or a failed send stopped the loop
};

// The verify loop of both verify commands; a failed send is reported here.
// A slot whose reply timed out, was no number, did not fit or lacked its CR LF
// was not verified, whatever it read as.
VerifyResult verifySlots() {
    for (int32_t address = 0; address < slotCount; ++address) {
        comLink.errorFlag = false;
        SlotReply reply = readSlot(static_cast<uint8_t>(address));
        if (comLink.sendFailed) {
            showSendError(address);
            return VerifyResult{VerifyOutcome::SendFailed, address};
        }
        if (comLink.errorFlag || reply.value() != program.buffer.getValue(address)) {
            comLink.errorFlag = true;
            return VerifyResult{VerifyOutcome::Mismatch, address};
        }
    }
    return VerifyResult{VerifyOutcome::Verified, slotCount};
}

// False when the input ended at the prompt: the command does nothing more and
// the program ends as after X.
bool readFileName(const char* prompt) {
    showText(prompt);
    screen.readLine(program.fileName, sizeof program.fileName);
    program.fileName[fileNameLength] = '\0';
    if (screen.inputEnded()) {
        program.exitRequested = true;
        return false;
    }
    return true;
}

// The kinds of failure of one saving command, in the words of its messages.
struct SaveTexts {
    const char* success;
    const char* failurePrefix;
};
constexpr SaveTexts parameterSaveTexts = {"Save ok", "Save Error"};
constexpr SaveTexts protocolSaveTexts = {"Protocol Save ok", "Protocol Save Error"};

void showSaveResult(FileStatus status, const SaveTexts& texts) {
    switch (status) {
    case FileStatus::Ok:
        showLine(texts.success);
        break;
    case FileStatus::OpenFailed:
        showLineFormat("%s: cannot create file %s", texts.failurePrefix, program.fileName);
        break;
    case FileStatus::CloseFailed:
        showLineFormat("%s: cannot finish writing file %s", texts.failurePrefix, program.fileName);
        break;
    case FileStatus::NoRoom:
        showLineFormat("%s: no room for the new content, %s kept", texts.failurePrefix, program.fileName);
        break;
    default:
        showLineFormat("%s: cannot write file %s", texts.failurePrefix, program.fileName);
        break;
    }
}

void showLoadResult(const DosLoadResult& result) {
    switch (result.status) {
    case DosLoadStatus::Ok:
        if (result.valuesRead < slotCount) {
            showLineFormat("Load Warning: %s holds only %d values, addresses from %d on set to 0", program.fileName,
                           result.valuesRead, result.valuesRead);
        }
        break;
    case DosLoadStatus::OpenFailed:
        showLineFormat("Load Error: cannot open file %s", program.fileName);
        break;
    case DosLoadStatus::ReadFailed:
        showLineFormat("Load Error: cannot read file %s, buffer unchanged", program.fileName);
        break;
    case DosLoadStatus::InvalidNumericFormat:
        showLineFormat("Load Error in %s line %d: invalid numeric format, buffer unchanged", program.fileName,
                       result.line);
        break;
    case DosLoadStatus::ValueOutOfRange:
        showLineFormat("Load Error in %s line %d: value out of range, buffer unchanged", program.fileName, result.line);
        break;
    }
}

// Writes through `write` into the file named by fileName, or onto the screen
// when the name is empty; tells how the file's writes and its close went.
template <typename Write>
FileStatus writeDataFile(Write write) {
    if (program.fileName[0] == '\0') {
        TextSink sink = screenSink();
        write(sink);
        return FileStatus::Ok;
    }
    OutputFile dataFile;
    FileStatus opened = openOutputFile(dataFile, program.fileName);
    if (opened != FileStatus::Ok) {
        return opened;
    }
    write(dataFile.sink);
    return closeOutputFile(dataFile);
}

// The function line of each language's menu entry.
const char* const protocolFunctionLines[] = {"Funktion:  Save German Protocol File",
                                             "Funktion:  Save English Protocol File"};
static_assert(sizeof protocolFunctionLines / sizeof protocolFunctionLines[0] == reportLanguageCount,
              "a function line for each language");

void saveProtocolFile(ReportLanguage language) {
    showLine(protocolFunctionLines[static_cast<int>(language)]);
    if (!readFileName(fileNamePrompt)) {
        return;
    }
    ReportValues values = reportValuesOf(program.buffer);
    FileStatus status =
        writeDataFile([&](TextSink& sink) { writeSettingReport(sink, values, language, ReportForm::Dos); });
    // Only a file that was written and closed in full is reported as saved.
    showSaveResult(status, protocolSaveTexts);
}

}  // namespace

void readNvram() {
    showLine("Funktion:  Read NV-Ram");
    program.bufferFromFailedRead = true;
    for (program.slotAddress = 0; program.slotAddress < slotCount; ++program.slotAddress) {
        comLink.errorFlag = false;
        SlotReply reply = readSlot(static_cast<uint8_t>(program.slotAddress));
        if (comLink.sendFailed) {
            showSendError(program.slotAddress);
            return;
        }
        // The slot that failed is stored as 0, the mark of a failed read; the
        // slots after it keep what they held.
        program.buffer.setValue(program.slotAddress, reply.holdsValue ? reply.value() : uint16_t{0});
        if (comLink.errorFlag) {
            break;
        }
    }
    if (comLink.errorFlag) {
        showLineFormat(readErrorText, program.slotAddress);
    } else {
        program.bufferFromFailedRead = false;
        showLine("Read ok");
    }
}

void writeVerifyNvram() {
    showLine("Funktion:  Write + Verify NV-Ram");
    // New values, old ones and gaps side by side would reach the controller.
    if (program.bufferFromFailedRead) {
        showLine("Write refused: the buffer holds a failed read (Read NV-Ram or Load File first)");
        return;
    }
    for (program.slotAddress = 0; program.slotAddress < slotCount; ++program.slotAddress) {
        writeSlot(static_cast<uint8_t>(program.slotAddress), program.buffer.getValue(program.slotAddress));
        if (comLink.sendFailed) {
            showSendError(program.slotAddress);
            return;
        }
    }
    VerifyResult verify = verifySlots();
    if (verify.outcome == VerifyOutcome::Mismatch) {
        showLineFormat(verifyErrorText, verify.address);
    } else if (verify.outcome == VerifyOutcome::Verified) {
        showLine("Write + Verify ok");
    }
}

void verifyNvram() {
    showLine("Funktion:  Verify NV-Ram");
    comLink.errorFlag = false;
    VerifyResult verify = verifySlots();
    if (verify.outcome == VerifyOutcome::Verified) {
        showLine("Verify ok");
    }
    if (verify.outcome != VerifyOutcome::Mismatch) {
        return;
    }
    showLineFormat(verifyErrorText, verify.address);
    // The slot is read once more for the line; the value compared is not kept.
    SlotReply again = readSlot(static_cast<uint8_t>(verify.address));
    if (comLink.sendFailed) {
        showSendError(verify.address);
        return;
    }
    unsigned bufferValue = program.buffer.getValue(verify.address);
    // A reply that did not come in full is no value to show beside the buffer's.
    if (comLink.receiveTimedOut) {
        showLineFormat("Buffer: %u  NV-Ram: %s", bufferValue, noAnswerText);
        return;
    }
    showLineFormat("Buffer: %u  NV-Ram: %d", bufferValue, static_cast<int>(again.number));
}

void showBuffer() {
    showLine("");
    for (program.slotAddress = 0; program.slotAddress < slotCount; ++program.slotAddress) {
        char entry[24];  // room for any int the format could be handed
        std::snprintf(entry, sizeof entry, "%2d:%5u ", static_cast<int>(program.slotAddress),
                      static_cast<unsigned>(program.buffer.getValue(program.slotAddress)));
        showText(entry);
        if (program.slotAddress % 8 == 7) {
            showLine("");
        }
    }
}

void loadFile() {
    showLine("Funktion:  Load File");
    if (!readFileName("Filename (Return = Abbruch) : ")) {
        return;
    }
    if (program.fileName[0] == '\0') {
        showLine("Funktion abgebrochen");
        return;
    }
    DosLoadResult loaded = loadDosParameterFile(program.fileName, program.buffer);
    if (loaded.status == DosLoadStatus::Ok) {
        program.bufferFromFailedRead = false;
    }
    showLoadResult(loaded);
}

void saveFile() {
    showLine("Funktion:  Save File");
    if (!readFileName(fileNamePrompt)) {
        return;
    }
    FileStatus status =
        writeDataFile([](TextSink& sink) { writeParameterFileText(sink, program.buffer, program.catalogue); });
    showSaveResult(status, parameterSaveTexts);
}

void saveGermanProtocolFile() {
    saveProtocolFile(ReportLanguage::German);
}

void saveEnglishProtocolFile() {
    saveProtocolFile(ReportLanguage::English);
}

}  // namespace dos
