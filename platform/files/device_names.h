#pragma once

namespace platform {

// The names Windows takes as devices wherever they stand in a path: CON,
// PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any case, with or without
// an extension ("com1.txt" is the serial port too).
bool isWindowsDeviceName(const char* path);

}  // namespace platform
