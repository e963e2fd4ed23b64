#pragma once
// Text on the nvservice-dos screen, with the PC's line end.
#include "core/printf_like.h"
#include "core/text_sink.h"
#include "platform/pc/pc.h"

namespace dos {

extern platform::ScreenDevice screen;

void showText(const char* text);
void showLine(const char* text);  // the text and a line end
void showLineFormat(const char* format, ...) KT7_PRINTF_LIKE(1, 2);
// The file writers' sink for a file name left empty: the screen.
core::TextSink screenSink();

}  // namespace dos
