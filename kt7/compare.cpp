/*
 * Walks the slot addresses in ascending order, once to sort the slots of two buffers into
 * differing, unanswered and left out, and once to pick the slots a write sends. One table of clock
 * slots serves both that choice and the list of what a write leaves alone, so the two agree.
 * Nothing is kept between calls.
 */
#include "kt7/compare.h"

#include <algorithm>

using namespace core;

namespace kt7 {

namespace {

constexpr int clockSlots[] = {49, 50};

bool holds(const std::vector<int>& addresses, int address) {
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

}  // namespace

Comparison compareSlots(const ConsoleBuffer& a, const ConsoleBuffer& b, const std::vector<int>& unanswered,
                        const std::vector<int>& leftOut, const std::vector<int>& notAsked) {
    Comparison comparison;
    for (int address = 0; address < slotCount; ++address) {
        // The unanswered test comes first: a slot in both lists counts as unanswered, and its
        // buffer values are not compared. An address found only in `notAsked` has no effect.
        if (holds(unanswered, address)) {
            comparison.unanswered.push_back(address);
            if (holds(notAsked, address)) {
                comparison.notAsked.push_back(address);
            }
        } else if (holds(leftOut, address)) {
            comparison.leftOut.push_back(address);
        } else if (a.getValue(address) != b.getValue(address)) {
            comparison.differences.push_back({address, a.getValue(address), b.getValue(address)});
        }
    }
    return comparison;
}

bool noDifference(const Comparison& comparison) {
    // A silent slot counts against agreement, because nothing is known of its value; a slot left
    // out does not.
    return comparison.differences.empty() && comparison.unanswered.empty();
}

bool isClockSlot(int address) {
    return std::find(std::begin(clockSlots), std::end(clockSlots), address) != std::end(clockSlots);
}

std::vector<int> slotsToWrite(const ConsoleBuffer& controller, const ConsoleBuffer& file, WriteChoice choice) {
    std::vector<int> addresses;
    for (int address = 0; address < slotCount; ++address) {
        bool differs = controller.getValue(address) != file.getValue(address);
        // `all` does not override the clock rule: without includeClock, 49 and 50 stay out even
        // when they differ.
        if ((differs || choice.all) && (choice.includeClock || !isClockSlot(address))) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

std::vector<int> clockSlotsLeftOut(WriteChoice choice) {
    if (choice.includeClock) {
        return {};
    }
    return std::vector<int>(std::begin(clockSlots), std::end(clockSlots));
}

}  // namespace kt7
