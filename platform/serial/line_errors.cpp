#include "platform/serial/line_errors.h"

namespace platform {

namespace {

constexpr unsigned char markByte = 0xFF;

}  // namespace

uint32_t decodeLineMarks(LineMarkState& state, unsigned char* bytes, uint32_t count, SerialLineErrors& errors) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char byte = bytes[i];
        switch (state) {
        case LineMarkState::Data:
            if (byte == markByte) {
                state = LineMarkState::SawFF;
            } else {
                bytes[kept++] = byte;
            }
            break;
        case LineMarkState::SawFF:
            if (byte == 0x00) {
                state = LineMarkState::SawFF00;
            } else {
                // 0xFF 0xFF is the data byte 0xFF. A lone 0xFF before another
                // byte is half a mark whose rest a flush took: it is dropped,
                // so that what is kept never outgrows what was read.
                bytes[kept++] = byte;
                state = LineMarkState::Data;
            }
            break;
        case LineMarkState::SawFF00:
            if (byte == 0x00) {
                ++errors.breaks;
            } else {
                ++errors.framing;
            }
            state = LineMarkState::Data;
            break;
        }
    }
    return kept;
}

const char* grownLineErrorKind(const SerialLineErrors& before, const SerialLineErrors& after) {
    struct Kind {
        uint32_t grown;
        const char* word;
    };
    const Kind kinds[] = {
        {after.framing - before.framing, "framing error"},
        {after.overrun - before.overrun, "overrun"},
        {after.parity - before.parity, "parity error"},
        {after.breaks - before.breaks, "break"},
    };
    const Kind* most = nullptr;
    for (const Kind& kind : kinds) {
        if (kind.grown > 0 && (most == nullptr || kind.grown > most->grown)) {
            most = &kind;
        }
    }
    return most == nullptr ? nullptr : most->word;
}

}  // namespace platform
