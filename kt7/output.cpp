/*
 * Turns slot values, comparisons, write results and port lists into the text and JSON that
 * commands show; it returns strings and prints nothing itself. Text rows go through slotLine,
 * which sets the column layout, and JSON slots through slotHeader, which opens their objects. The
 * JSON is mostly joined by hand, so commas, closing brackets and empty lists are settled in each
 * function, with jsonString quoting the strings. Comparison results feed both forms, and the JSON
 * one is also nested in a write's result.
 */
#include "kt7/output.h"

#include <algorithm>
#include <cstdio>

#include "core/setting_report.h"
#include "kt7/files.h"

using namespace platform;
using namespace core;
using namespace serial_link;

namespace kt7 {

namespace {

std::string jsonOrNull(const std::string& text) {
    return text.empty() ? "null" : jsonString(text);
}

// `format` must take an int and then a string. snprintf cuts the head at 95 characters, while
// `rest` is added at full length.
std::string formatted(const char* format, int address, const char* name, const std::string& rest) {
    char head[96];
    std::snprintf(head, sizeof head, format, address, name);
    return head + rest + "\n";
}

// "%2d  %-52s" with the rest after it, trailing blanks dropped.
std::string slotLine(int address, const std::string& rest) {
    std::string line = formatted("%2d  %-52s  ", address, slotName(address), rest);
    // The last character is the newline, so size() - 2 is the one before it: "ab  \n" loses two
    // blanks and becomes "ab\n". The size test keeps the index from wrapping below zero.
    while (line.size() > 1 && line[line.size() - 2] == ' ') {
        line.erase(line.size() - 2, 1);
    }
    return line;
}

// Six is the least width, which lines up the columns; the longest int32_t takes 11 characters and
// still fits the buffer.
std::string number(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%6d", int(value));
    return text;
}

// Empty when the report has no form for this slot or value; callers take that as "show the bare
// number" or, in JSON, as null.
std::string reportText(int address, int32_t value) {
    char text[96];
    return reportSlotText(address, value, text, sizeof text) ? text : "";
}

// Leaves the object open, so that callers can add fields; each must write the closing brace
// itself.
std::string slotHeader(int address) {
    return "{\"address\": " + std::to_string(address) + ", \"name\": " + jsonString(slotName(address));
}

std::string slotList(const std::vector<int>& addresses) {
    std::string text = "[";
    for (size_t i = 0; i < addresses.size(); ++i) {
        text += (i == 0 ? "\n    " : ",\n    ") + slotHeader(addresses[i]) + "}";
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket stands on a line of its
    // own.
    return text + (addresses.empty() ? "]" : "\n  ]");
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char each : text) {
        // Without the unsigned step a byte from 0x80 up could turn negative, pass for a control
        // character and be widened to eight hex digits, too many for the escape buffer.
        unsigned char c = static_cast<unsigned char>(each);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            quoted += escape;
        } else {
            quoted += char(c);
        }
    }
    return quoted + "\"";
}

std::string slotTable(const ConsoleBuffer& values, const std::vector<int>& addresses, bool withReportText,
                      const std::vector<int>& silent) {
    std::string text;
    for (int address : addresses) {
        int32_t value = values.getValue(address);
        std::string rest = number(value);
        if (withReportText) {
            rest += "  " + reportText(address, value);
        }
        // For a silent slot the text prepared from the buffer is dropped, since that value did not
        // come from the controller.
        bool answered = std::find(silent.begin(), silent.end(), address) == silent.end();
        text += slotLine(address, answered ? rest : "did not answer");
    }
    return text;
}

namespace {

// "    80  800mA": the value, and as the report shows it where it has a form there.
std::string valueWithUnits(int address, int32_t value) {
    std::string shown = reportText(address, value);
    return number(value) + (shown.empty() ? "" : "  " + shown);
}

}  // namespace

std::string changeList(const std::vector<SlotChange>& changes) {
    std::string text;
    for (const SlotChange& change : changes) {
        text += slotLine(change.address, valueWithUnits(change.address, change.old) + "  -> " +
                                             valueWithUnits(change.address, change.now));
    }
    return text;
}

std::string slotsJson(const std::string& source, const ConsoleBuffer& values, const std::vector<int>& addresses,
                      const std::vector<int>& failed) {
    std::string text = "{\n  \"source\": " + jsonString(source) + ",\n  \"slots\": [";
    // The loop can skip slots, so the position in `addresses` cannot tell whether a comma is due;
    // `first` turns false only once an object is written.
    bool first = true;
    for (int address : addresses) {
        bool didFail = false;
        for (int f : failed) {
            didFail = didFail || f == address;
        }
        // A failed slot appears under "failed" alone, so that no reader takes its buffer value for
        // a reading.
        if (didFail) {
            continue;
        }
        int32_t value = values.getValue(address);
        std::string shown = reportText(address, value);
        text += (first ? "\n    " : ",\n    ") + slotHeader(address) + ", \"value\": " + std::to_string(value) +
                ", \"report\": " + (shown.empty() ? "null" : jsonString(shown)) + "}";
        first = false;
    }
    // `first` still true means that no object was written, and the list closes as "[]".
    text += first ? "]" : "\n  ]";
    return text + ",\n  \"failed\": " + slotList(failed) + "\n}\n";
}

namespace {

std::string receivedBytes(const SlotRead& read) {
    std::string bytes;
    for (int i = 0; i < read.receivedCount; ++i) {
        // A blank, two hex digits and the terminator fill the four bytes exactly. The cast to
        // unsigned char keeps a high byte at two digits: 0xff prints as "ff".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02x", i == 0 ? "" : " ",
                      unsigned(static_cast<unsigned char>(read.received[i])));
        bytes += hex;
    }
    return bytes;
}

}  // namespace

std::string failureWords(const SlotRead& read) {
    switch (read.failure) {
    case SlotFailure::OutOfStep:
        return "answered out of step (received " + receivedBytes(read) + ")";
    case SlotFailure::Malformed:
        return "sent a malformed reply (received " + receivedBytes(read) + ")";
    case SlotFailure::LineError:
        return std::string("was garbled on the line (") + read.lineErrorKind + "; received " + receivedBytes(read) +
               ")";
    case SlotFailure::StepLost:
        // A negative stepLostAfter means that the replies were out of step before this read, so
        // there is no slot to name.
        if (read.stepLostAfter < 0) {
            return "not asked: the controller's replies are out of step (owed from before); nothing was taken";
        }
        return "not asked: the controller's replies are out of step after slot " + std::to_string(read.stepLostAfter) +
               "; nothing after it was taken";
    // These two share the general words after the switch.
    case SlotFailure::None:
    case SlotFailure::NothingCame:
        break;
    }
    return "did not answer";
}

std::string failureWordsAt(const ControllerRead& read, int address) {
    // Looked up first, because such a slot did answer, only not twice alike; the words for silence
    // would be wrong.
    if (std::find(read.unsettled.begin(), read.unsettled.end(), address) != read.unsettled.end()) {
        return "gave another value at each read";
    }
    // `failed` and `failedReads` run in parallel, entry i of one belonging to entry i of the
    // other. The loop stops at the shorter, and an address without its own read gets the general
    // words.
    for (size_t i = 0; i < read.failed.size() && i < read.failedReads.size(); ++i) {
        if (read.failed[i] == address) {
            return failureWords(read.failedReads[i]);
        }
    }
    return "did not answer";
}

// "N of M slots differ", M the slots compared: neither a silent slot nor a
// clock slot left out is a slot that agrees.
std::string comparisonSummary(const Comparison& comparison) {
    std::string differ = std::to_string(comparison.differences.size());
    int compared = 0;
    for (int address = 0; address < slotCount; ++address) {
        bool unanswered = std::count(comparison.unanswered.begin(), comparison.unanswered.end(), address) > 0;
        bool leftOut = std::count(comparison.leftOut.begin(), comparison.leftOut.end(), address) > 0;
        // A slot on both lists is taken off once. With 64 slots, 2 left out and 3 unanswered, 59
        // were compared.
        compared += unanswered || leftOut ? 0 : 1;
    }
    if (comparison.unanswered.empty()) {
        return differ + " of " + std::to_string(compared) + " slots differ";
    }
    if (compared == 0) {
        return "no slot answered: nothing was compared";
    }
    // The not-asked slots must be among the unanswered, as compareSlots lists them, or the
    // subtraction below would wrap. With 4 differences, 59 compared and 3 unanswered, one of them
    // not asked, the line reads "4 of the 59 slots that answered differ; 2 did not answer, 1 not
    // asked".
    size_t notAsked = comparison.notAsked.size();
    return differ + " of the " + std::to_string(compared) + " slots that answered differ; " +
           std::to_string(comparison.unanswered.size() - notAsked) + " did not answer" +
           (notAsked > 0 ? ", " + std::to_string(notAsked) + " not asked" : "");
}

std::string comparisonText(const Comparison& comparison, const std::string& a, const std::string& b) {
    std::string text;
    // Slots left out do not bring up the heading by themselves, as their rows carry no A and B
    // values.
    if (!comparison.differences.empty() || !comparison.unanswered.empty()) {
        text += "A: " + a + "\nB: " + b + "\n";
        // The sum repeats slotLine's layout: address, two blanks, 52 for the name, two blanks. A
        // and B then stand over the last digits of two six-wide numbers with two blanks between; a
        // change to either format needs the same change here.
        text += std::string(2 + 2 + 52 + 2, ' ') + "     A       B\n";
    }
    for (const SlotDifference& difference : comparison.differences) {
        text += slotLine(difference.address, number(difference.a) + "  " + number(difference.b));
    }
    for (int address : comparison.unanswered) {
        bool asked =
            std::find(comparison.notAsked.begin(), comparison.notAsked.end(), address) == comparison.notAsked.end();
        text += slotLine(address, asked ? "did not answer" : "not asked");
    }
    for (int address : comparison.leftOut) {
        text += slotLine(address, "left out (controller clock)");
    }
    return text + comparisonSummary(comparison) + "\n";
}

// The ordered type keeps the fields as listed here. The keys of the two values come from `sides`,
// so each caller can name them to suit its document.
nlohmann::ordered_json differenceJson(const SlotDifference& difference, const ComparisonSides& sides) {
    return {{"address", difference.address},
            {"name", slotName(difference.address)},
            {sides.a, difference.a},
            {sides.b, difference.b}};
}

namespace {

// {"key": value, ...} on one line, as kt7's documents list their slots.
std::string oneLine(const nlohmann::ordered_json& object) {
    std::string text;
    for (const auto& field : object.items()) {
        // dump() writes the value as JSON, quotes included, so only the key needs jsonString.
        text += (text.empty() ? "{" : ", ") + jsonString(field.key()) + ": " + field.value().dump();
    }
    return text + "}";
}

}  // namespace

std::string comparisonJson(const Comparison& comparison, const std::string& a, const std::string& b) {
    std::string text = "{\n  \"a\": " + jsonString(a) + ",\n  \"b\": " + jsonString(b) +
                       ",\n  \"differ\": " + std::to_string(comparison.differences.size()) + ",\n  \"differences\": [";
    bool first = true;
    for (const SlotDifference& difference : comparison.differences) {
        text += (first ? "\n    " : ",\n    ") + oneLine(differenceJson(difference, fileSides));
        first = false;
    }
    text += first ? "]" : "\n  ]";
    text += ",\n  \"unanswered\": " + slotList(comparison.unanswered);
    text += ",\n  \"not_asked\": " + slotList(comparison.notAsked);
    text += ",\n  \"left_out\": " + slotList(comparison.leftOut);
    return text + "\n}\n";
}

namespace {

std::string slotOrNull(int address) {
    // A negative address stands for "no slot" and becomes null; otherwise the brace closes what
    // slotHeader opened.
    return address < 0 ? "null" : slotHeader(address) + "}";
}

}  // namespace

std::string writeJson(const WrittenSlots& write, const Comparison* verified) {
    std::string text = "{\n  \"port\": " + jsonString(write.port) + ",\n  \"file\": " + jsonString(write.file) +
                       ",\n  \"backup\": " + (write.backup.empty() ? "null" : jsonString(write.backup)) +
                       ",\n  \"written\": " + slotList(write.written) +
                       ",\n  \"stopped\": " + (write.stopped ? "true" : "false") +
                       ",\n  \"not_confirmed\": " + slotOrNull(write.notConfirmed) + ",\n  \"verify\": ";
    // The nested comparison keeps its own indentation, which JSON ignores. Both branches end in a
    // newline, so the last brace starts a new line. A null `verified` gives "verify": null.
    return text + (verified != nullptr ? comparisonJson(*verified, write.port, write.file) : "null\n") + "}\n";
}

std::string setJson(const std::string& port, const std::vector<SlotChange>& changes, int failedAt) {
    std::string text = "{\n  \"port\": " + jsonString(port) + ",\n  \"slots\": [";
    for (size_t i = 0; i < changes.size(); ++i) {
        text += (i == 0 ? "\n    " : ",\n    ") + slotHeader(changes[i].address) +
                ", \"old\": " + std::to_string(changes[i].old) + ", \"new\": " + std::to_string(changes[i].now) + "}";
    }
    text += changes.empty() ? "]" : "\n  ]";
    // A negative `failedAt` is written as null, by way of slotOrNull.
    return text + ",\n  \"failed\": " + slotOrNull(failedAt) + "\n}\n";
}

// `probes` is either empty, which gives null for each port, or holds an entry for each port in the
// same order; it is indexed without a check.
std::string portsJson(const std::vector<SerialPortInfo>& ports, const std::vector<std::string>& probes) {
    std::string text = "{\n  \"ports\": [";
    for (size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        text += std::string(i == 0 ? "\n    " : ",\n    ") + "{\"device\": " + jsonString(port.device) +
                ", \"by_id\": " + jsonOrNull(port.byId) + ", \"driver\": " + jsonOrNull(port.driver) +
                ", \"vendor\": " + jsonOrNull(port.usbVendor) + ", \"product\": " + jsonOrNull(port.usbProduct) +
                ", \"serial\": " + jsonOrNull(port.usbSerial) +
                ", \"product_name\": " + jsonOrNull(port.usbProductName) +
                ", \"usb_path\": " + jsonOrNull(port.usbPath) +
                ", \"by_id_link\": " + (port.byIdIsLink ? "true" : "false") +
                ", \"probe\": " + (probes.empty() ? "null" : jsonString(probes[i])) + "}";
    }
    return text + (ports.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

std::string portsText(const std::vector<SerialPortInfo>& ports, const std::vector<std::string>& probes) {
    std::string text;
    for (size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        text += port.device;
        // The same rule as in portsJson: no probes at all, or one for each port.
        if (!probes.empty()) {
            text += "  [" + probes[i] + "]";
        }
        if (!port.driver.empty()) {
            text += "  driver " + port.driver;
        }
        // The vendor decides for the pair: without it the product is not shown either.
        if (!port.usbVendor.empty()) {
            text += "  usb " + port.usbVendor + ":" + port.usbProduct;
        }
        if (!port.usbSerial.empty()) {
            text += "  serial " + port.usbSerial;
        }
        if (!port.usbProductName.empty()) {
            text += "  \"" + port.usbProductName + "\"";
        }
        if (!port.usbPath.empty()) {
            text += "  at usb:" + port.usbPath;
        }
        text += "\n";
        if (!port.byId.empty()) {
            text += "    " + port.byId + (port.byIdIsLink ? "\n" : "  (no link: udev's name, made from sysfs)\n");
        }
        // The second line for a serial number puts adapterPrefix before it; a port that reports
        // none gets no such line.
        if (!port.usbSerial.empty()) {
            text += "    " + std::string(adapterPrefix) + port.usbSerial + "\n";
        }
    }
    return text;
}

}  // namespace kt7
