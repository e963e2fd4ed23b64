/*
 * Shows a transfer's progress as one terminal line rewritten in place. The function that
 * progressLine returns takes its start time at done 0, so that call must come first;
 * clearProgressLine blanks the same width.
 */
#include "kt7/progress.h"

#include <chrono>
#include <memory>

namespace kt7 {

namespace {

constexpr int lineWidth = 60;

}  // namespace

std::string progressText(const std::string& what, int done, int total, double elapsedSeconds) {
    std::string text = what + ": " + std::to_string(done) + " of " + std::to_string(total) + " slots";
    if (done > 0 && done < total) {
        // 16 of 64 slots in 8 s: 8 / 16 * 48 + 0.5 = 24.5, cut to 24, shown as "0:24".
        int left = int(elapsedSeconds / done * (total - done) + 0.5);
        char time[32];
        std::snprintf(time, sizeof time, ", %d:%02d left", left / 60, left % 60);
        text += time;
    }
    return text;
}

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Progress progressLine(FILE* stream, const std::string& what, Clock clock) {
    if (stream == nullptr) {
        return Progress();
    }
    // Shared, so copies of the returned function keep one start time.
    auto started = std::make_shared<double>(0.0);
    return [stream, what, clock, started](int done, int total) {
        if (done == 0) {
            *started = clock();
        }
        std::string text = progressText(what, done, total, clock() - *started);
        text.resize(lineWidth, ' ');
        std::fprintf(stream, "\r%s", text.c_str());
        std::fflush(stream);
    };
}

void clearProgressLine(FILE* stream) {
    if (stream != nullptr) {
        std::fprintf(stream, "\r%s\r", std::string(lineWidth, ' ').c_str());
        std::fflush(stream);
    }
}

}  // namespace kt7
