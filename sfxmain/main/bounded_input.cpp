/*
 * A read-only stream buffer that serves the bytes of source from begin up to end, refilling a 64
 * KiB buffer with no more than what is left of that window. An empty or negative window, or a
 * failed seek, leaves remaining_ at zero, so the first read reports end of file.
 */
#include "main/bounded_input.h"

#include <algorithm>
#include <ios>

namespace {

constexpr std::size_t window_buffer = 64 * 1024;

}  // namespace

bounded_input::bounded_input(std::streambuf& source, std::int64_t begin, std::int64_t end)
    : source_(source), remaining_(0), buffer_(window_buffer) {
    if (begin < 0 || begin >= end)
        return;
    const auto reached = source_.pubseekpos(begin, std::ios::in);
    if (reached == std::streampos(std::streamoff(-1)))
        return;
    remaining_ = end - begin;
}

bounded_input::int_type bounded_input::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const auto wanted = static_cast<std::streamsize>(
        std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(buffer_.size())));
    // A window of 100000 bytes is served as 65536 then 34464; a zero read ends it for good.
    const std::streamsize got = wanted > 0 ? source_.sgetn(buffer_.data(), wanted) : 0;
    if (got <= 0) {
        remaining_ = 0;
        return traits_type::eof();
    }
    remaining_ -= got;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}
