/*
 * Draws a one-line packing progress display on a terminal, redrawing it in place with carriage
 * returns. update stays silent for the first half second and then redraws at most every 100 ms.
 * drawn_width_ tracks the widest line drawn, so a shorter line, or finish, can blank the leftover
 * columns. The destructor calls finish, which clears the line once and resets the width.
 */
#include "progress_meter.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::chrono::milliseconds quiet_time(500);
constexpr std::chrono::milliseconds redraw_interval(100);

}  // namespace

// 500 gives "500 B" and 1536 gives "1.5 KiB"; the units stop at TiB however large the value.
std::string human_size(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

progress_meter::progress_meter(std::ostream& terminal, bool is_terminal, std::uint64_t total)
    : out_(terminal), enabled_(is_terminal), total_(total), start_(clock::now()) {}

progress_meter::~progress_meter() { finish(); }

void progress_meter::update(std::uint64_t done) {
    if (!enabled_)
        return;
    const clock::time_point now = clock::now();
    if (now - start_ < quiet_time || now - last_drawn_ < redraw_interval)
        return;
    last_drawn_ = now;

    // The quiet time ensures that at least half a second has passed, so the rate divides by a
    // nonzero duration.
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // A total of zero shows 100% rather than dividing by zero.
    const unsigned percent = total_ ? static_cast<unsigned>(done * 100 / total_) : 100;
    const std::string line = "packing: " + human_size(double(done)) + " of " +
                             human_size(double(total_)) + " (" + std::to_string(percent) +
                             "%), " + human_size(double(done) / seconds) + "/s";
    // A shorter line than the last one must not leave the old one's tail.
    const std::size_t width = line.size();
    out_ << '\r' << line << std::string(drawn_width_ > width ? drawn_width_ - width : 0, ' ')
         << std::flush;
    drawn_width_ = std::max(drawn_width_, width);
}

void progress_meter::finish() {
    if (drawn_width_ == 0)
        return;
    // Resetting the width to zero makes a second finish, such as the destructor's, do nothing.
    out_ << '\r' << std::string(drawn_width_, ' ') << '\r' << std::flush;
    drawn_width_ = 0;
}
