/*
 * Records the first stop signal in a flag that the handler sets and the launcher polls, and later
 * turns it back into the process's death by that signal. A blocked mask brackets the installer's
 * start, and the child resets the handlers before restoring its mask.
 */
#include "platform/posix_signals.h"

#include "platform/platform.h"

namespace platform {

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int stop_signal_count = sizeof stop_signals / sizeof stop_signals[0];

volatile std::sig_atomic_t recorded_signal = 0;
// Marks which entries of stop_signals got the recording handler; a signal found ignored stays
// false, so the child leaves it ignored.
bool caught[stop_signal_count] = {};

// The first signal decides how the process ends; later ones change nothing.
extern "C" void record_stop_signal(int number) {
    if (recorded_signal == 0)
        recorded_signal = number;
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : stop_signals)
        sigaddset(&set, number);
    return set;
}

}  // namespace

bool stop_requested() noexcept { return recorded_signal != 0; }

void catch_stop_signals() {
    for (int i = 0; i < stop_signal_count; ++i) {
        struct sigaction current;
        if (sigaction(stop_signals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = record_stop_signal;
        sigemptyset(&action.sa_mask);
        // Reads, writes and the wait for the installer go on where they were:
        // the extraction's own checks end the run, never a failed call.
        action.sa_flags = SA_RESTART;
        caught[i] = sigaction(stop_signals[i], &action, nullptr) == 0;
    }
}

void end_by_stop_signal() {
    const int number = recorded_signal;
    if (number == 0)
        return;
    // The recording handler would only note the signal again. With the default action back and the
    // signal unblocked (hold_stop_signals may have blocked it), raise ends the process.
    std::signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(number);
}

void hold_stop_signals(sigset_t& previous_mask) {
    const sigset_t set = stop_signal_set();
    sigprocmask(SIG_BLOCK, &set, &previous_mask);
}

void release_stop_signals(const sigset_t& previous_mask) {
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

void default_stop_signals_in_child(const sigset_t& previous_mask) noexcept {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < stop_signal_count; ++i) {
        if (caught[i])
            sigaction(stop_signals[i], &action, nullptr);
    }
    // The handlers go back to their defaults before the mask is restored, so a signal pending in
    // the child then takes its default action and does not run the recorder.
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace platform
