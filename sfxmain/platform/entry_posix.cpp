#include "main/winmain.h"
#include "platform/launcher_note.h"
#include "platform/posix_arguments.h"
#include "platform/posix_signals.h"

int main(int argc, char** argv) {
    platform::catch_stop_signals();
    platform::record_arguments(argc, argv);
    const int status = launcher_entry();
    // After a stop the workspace is gone by now; the parent learns how the
    // run ended from the signal, as it would had the launcher not caught it.
    platform::end_by_stop_signal();
    return status;
}
