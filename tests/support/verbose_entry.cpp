// A launcher with its diagnostic text switched on, for tests of that text.
#include "main/winmain.h"
#include "platform/launcher_note.h"
#include "platform/posix_arguments.h"

int main(int argc, char** argv) {
    platform::record_arguments(argc, argv);
    SFXLauncher launcher;
    launcher.verbose = true;
    launcher.cleanup = true;
    return run_reporting_failure(launcher);
}
