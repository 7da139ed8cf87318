#ifndef SFX_MAIN_WINMAIN_H
#define SFX_MAIN_WINMAIN_H

// The run object and the run sequence: read the catalogue, make the workspace,
// compose the environment, extract, start the installer and wait for it.

struct SFXLauncher {
    bool verbose = false;  // diagnostic text on the wide log stream
    bool cleanup = true;   // remove the workspace at the end

    void run();
};

// Installs the locale and runs the launcher; shows the one message of a failed
// run. Returns the exit status: 0 after a complete run, 1 after a failure.
int run_reporting_failure(SFXLauncher launcher);

// The entry point's work, with the launcher's fixed options.
int launcher_entry();

#endif
