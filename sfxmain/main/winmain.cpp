#include "main/winmain.h"

#include <iostream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "main/absolute_form.h"
#include "main/container.h"
#include "main/dump.h"
#include "main/environment.h"
#include "main/process.h"
#include "main/sfx_error.h"
#include "main/temp_dir.h"
#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

// Starts the chosen installer in the workspace and waits for it; its exit
// code is not the launcher's concern.
void launch(const SFXEnvironment& environment, const temp_dir& workspace) {
    const std::wstring command_line =
        compose_command_line(platform::own_module_path().parent_path());
    const fs::path directory = absolute_form(fs::path(workspace.path()));
    // The program is started through the held workspace, but the installer
    // is told its path: a workspace renamed or replaced since it was made is
    // not worth starting in.
    if (!platform::still_named(workspace.handle()))
        throw std::runtime_error("Create process fail");

    SFXProcess process(workspace.handle(), directory.wstring(), environment.program_item(),
                       environment.block(), command_line.c_str());
    process.wait();
}

}  // namespace

void SFXLauncher::run() {
    SFXContainer container;
    container.set_verbose(verbose);
    if (verbose)
        std::wclog << container << std::endl;

    temp_dir workspace(L"sfxtemp");
    workspace.cleanup = cleanup;

    const SFXEnvironment environment(container.elements(), fs::path(workspace.path()));
    if (verbose)
        std::wclog << environment << std::endl;

    container.extract_all(workspace.handle());
    launch(environment, workspace);
}

int run_reporting_failure(SFXLauncher launcher) {
    try {
        platform::install_user_locale();
        launcher.run();
        return 0;
    } catch (const SFXStopped&) {
        return 1;
    } catch (const SFXError& error) {
        platform::show_error_message(error.what());
        return 1;
    } catch (...) {
        platform::show_error_message("An internal error has occurred.");
        return 1;
    }
}

int launcher_entry() {
    SFXLauncher launcher;
    launcher.verbose = false;
    launcher.cleanup = true;
    return run_reporting_failure(launcher);
}
