// nvservice-dos: the DOS service program, on the DOS services of the platform layer.
#include <cstdio>
#include "dos/com_link.h"
#include "dos/dos_program.h"
#include "dos/screen_text.h"
#include "platform/dos_io.h"

int main() {
    useComHardware(ComHardware{dosSwapInterruptVectors, dosRunModeCommand, dosCreateComDevice,
                               dosCloseComDevice, dosWriteComDevice, dosInPort, dosComDeviceName,
                               dosComErrorText});
    screen = ScreenDevice{dosScreenWrite,       dosScreenClear, dosScreenLowIntensity,
                          dosScreenMoveCursor,  dosReadKey,     dosReadLine};
    dosScreenStart();
    int exitCode = runDosProgram();
    dosScreenEnd();
    if (exitCode == openFailedExitCode) {
        std::fprintf(stderr, "nvservice-dos: cannot open com1 (%s, set by %s): %s\n", dosComDeviceName(),
                     comDeviceVariable, dosComErrorText());
    }
    return exitCode;
}
