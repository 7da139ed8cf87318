#ifndef SFXPACK_PROGRESS_METER_H
#define SFXPACK_PROGRESS_METER_H

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

// One line on a terminal that tells how far a long write has come: bytes done
// of the total, and the rate. A write that ends within half a second shows
// nothing, and nothing at all is shown where the output is not a terminal, so
// scripts and logs stay clean.
class progress_meter {
public:
    progress_meter(std::ostream& terminal, bool is_terminal, std::uint64_t total);
    progress_meter(const progress_meter&) = delete;
    progress_meter& operator=(const progress_meter&) = delete;
    // Leaves the terminal's line clean, also when a failure ends the write, so
    // that an error message starts at the left margin.
    ~progress_meter();

    void update(std::uint64_t done);
    void finish();

private:
    using clock = std::chrono::steady_clock;

    std::ostream& out_;
    bool enabled_;
    std::uint64_t total_;
    clock::time_point start_;
    clock::time_point last_drawn_{};
    std::size_t drawn_width_ = 0;
};

// "512 B", "1.5 KiB", "12.0 MiB", "1.9 GiB".
std::string human_size(double bytes);

#endif
