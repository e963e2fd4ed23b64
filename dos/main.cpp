// nvservice-dos: the DOS service program, on the DOS services of the platform layer.
#include "dos/com_link.h"
#include "dos/dos_program.h"
#include "dos/screen_text.h"
#include "platform/dos_io.h"

int main() {
    dos::useComHardware(dosComHardware);
    dos::screen = dosScreenDevice;
    dosScreenStart();
    int exitCode = dos::runDosProgram();
    dosScreenEnd();
    if (exitCode == dos::openFailedExitCode) {
        dosReportOpenFailure();
    }
    return exitCode;
}
