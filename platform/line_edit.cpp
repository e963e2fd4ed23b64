/*
 * Applies one key to the caller's LineEditor and tells through the returned step what the screen
 * has to change.
 */
#include "platform/line_edit.h"

LineEditStep editLine(LineEditor& editor, int key) {
    LineEditStep step = {false, 0, false};
    if (key == lineKeyEnter || key == '\n') {
        // Fits even at a full line, since text has room for limit characters and this NUL.
        editor.text[editor.length] = '\0';
        step.ended = true;
    } else if (key == lineKeyBackspace || key == lineKeyDelete) {
        if (editor.length > 0) {
            --editor.length;
            step.erased = 1;
        }
    } else if (key == lineKeyEscape) {
        step.erased = editor.length;
        editor.length = 0;
    } else if (key >= 32 && key < 127 && editor.length < editor.limit) {
        editor.text[editor.length++] = static_cast<char>(key);
        step.echo = true;
    }
    return step;
}
