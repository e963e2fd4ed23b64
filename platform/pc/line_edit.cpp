/*
 * Turns single key codes into changes of a text buffer, and tells the caller through the returned
 * step what the screen must do. The reading loop feeds keys to editLine until a step reports the
 * end, erasing or echoing after each one.
 */
#include "platform/pc/line_edit.h"

namespace platform {

namespace {

// Every byte but the control characters: a name keeps its bytes of 128 and
// above (a terminal's UTF-8, the PC's own characters).
bool isTextByte(int key) {
    return key >= 32 && key < 256 && key != lineKeyDelete;
}

}  // namespace

LineEditStep editLine(LineEditor& editor, int key) {
    LineEditStep step = {false, 0, false};
    if (key == lineKeyEnter || key == '\n') {
        // The length never passes the limit, so a buffer of limit + 1 bytes has room for this NUL.
        editor.text[editor.length] = '\0';
        step.ended = true;
    } else if (key == lineKeyBackspace || key == lineKeyDelete) {
        if (editor.length > 0) {
            --editor.length;
            step.erased = 1;
        }
    } else if (key == lineKeyEscape) {
        // Taken before the length is cleared, so that every character shown is erased.
        step.erased = editor.length;
        editor.length = 0;
    } else if (isTextByte(key) && editor.length < editor.limit) {
        editor.text[editor.length++] = static_cast<char>(key);
        step.echo = true;
    }
    return step;
}

size_t readEditedLine(char* text, size_t capacity, const LineScreen& screen) {
    // One byte is kept for the NUL: a capacity of 10 gives a limit of 9, one of 200 gives 126.
    LineEditor editor = {text, capacity - 1 < lineInputLimit ? capacity - 1 : lineInputLimit, 0};
    for (;;) {
        int key = screen.nextKey();
        LineEditStep step = editLine(editor, key);
        if (step.ended) {
            return editor.length;
        }
        for (size_t i = 0; i < step.erased; ++i) {
            screen.eraseBehindCursor();
        }
        if (step.echo) {
            screen.echo(static_cast<uint8_t>(key));
        }
        screen.show();
    }
}

bool takePendingScanCode(int& pending, uint8_t& code) {
    if (pending < 0) {
        return false;
    }
    code = static_cast<uint8_t>(pending);
    // Back to -1, so that a code is handed out once.
    pending = -1;
    return true;
}

}  // namespace platform
