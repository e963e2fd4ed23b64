#pragma once
// Drives a Controller with a fake clock and records what it sends, with times.
#include <cstring>
#include <string>
#include <vector>
#include "sim/controller.h"
#include "sim/nvram_file.h"

struct SentByte {
    unsigned char byte;
    int64_t atNs;
};

constexpr int64_t charTime1200 = 8333333;  // 10 bits at 1200 baud

class FakeLine {
public:
    explicit FakeLine(int baud = 0, const sim::FaultPlan& faults = sim::FaultPlan{}) {
        sim::initController(controller, sim::characterTimeNs(baud), faults, sim::factorySlotValues, 0);
    }

    void send(const std::string& bytes, int64_t atNs) {
        runUntil(atNs);
        sim::receiveBytes(controller, atNs, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }

    // Runs the controller's schedule up to and including untilNs.
    void runUntil(int64_t untilNs) {
        while (true) {
            collectAt(now);
            int64_t next = sim::nextEventNs(controller);
            if (next > untilNs)
                break;
            if (next <= now) {  // a schedule that asks for the same moment again would spin
                ADD_FAILURE() << "controller asked to be woken at " << next << " at " << now;
                break;
            }
            now = next;
        }
        if (untilNs > now)
            now = untilNs;
        collectAt(now);
    }

    std::string text() const {
        std::string result;
        for (const SentByte& b : sent)
            result += static_cast<char>(b.byte);
        return result;
    }

    void clearSent() { sent.clear(); }

    sim::Controller controller;
    std::vector<SentByte> sent;
    int64_t now = 0;

private:
    void collectAt(int64_t atNs) {
        unsigned char out[64];
        size_t count;
        while ((count = sim::collectOutput(controller, atNs, out, sizeof out)) > 0)
            for (size_t i = 0; i < count; ++i)
                sent.push_back(SentByte{out[i], atNs});
    }
};

constexpr int64_t ms(int64_t milliseconds) {
    return milliseconds * sim::nsPerMs;
}
