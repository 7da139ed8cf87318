#ifndef SFX_PLATFORM_POSIX_SIGNALS_H
#define SFX_PLATFORM_POSIX_SIGNALS_H

// SIGINT, SIGTERM and SIGHUP stop a run without leaving its workspace behind:
// the entry point installs handlers that only record the signal, extraction
// sees it through platform::stop_requested() and unwinds as after a failure,
// and once the workspace is gone the entry point ends the process by the same
// signal, so that its parent sees what it sent. A signal that arrives while the
// installer runs is recorded the same way: the installer gets its own from the
// terminal and decides for itself; the launcher waits for it, removes the
// workspace and then ends by the signal.

#include <csignal>

namespace platform {

// Installs the recording handlers. A signal the launcher was started with
// ignored (nohup, a background job) stays ignored, for the installer too.
void catch_stop_signals();

// Ends the process by the recorded signal, with the signal's default action;
// returns only when no signal was recorded.
void end_by_stop_signal();

// Around the start of the installer: the launcher holds the caught signals
// back while the child shares its memory, and the child puts them back to
// their default actions and the launcher's mask before it executes the
// installer. Only async-signal-safe calls happen in the child.
void hold_stop_signals(sigset_t& previous_mask);
void release_stop_signals(const sigset_t& previous_mask);
void default_stop_signals_in_child(const sigset_t& previous_mask) noexcept;

}  // namespace platform

#endif
