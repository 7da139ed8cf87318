/*
 * Reads little-endian fields from a byte_source through a byte_window that checks each request
 * twice: first against the window's own length, which names the region in the error, then against
 * the source's size, which reports the field as cut short. memory_source copies from a string it
 * holds by reference. stream_source seeks its istream to base plus offset, and clears the stream's
 * state before and after each read so that one failed read does not block later ones. The load and
 * store helpers build and split values low byte first.
 */
#include "main/byte_window.h"

#include <algorithm>
#include <cstring>
#include <limits>

void memory_source::read(std::uint64_t offset, char* out, std::size_t count) {
    std::memcpy(out, bytes_.data() + offset, count);
}

namespace {

// The flags are cleared before seeking so that a stream left at end-of-file can still seek. A
// failed tellg (-1) gives a length of 0.
std::uint64_t stream_length(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear();
    return end < 0 ? 0 : std::uint64_t(end);
}

}  // namespace

stream_source::stream_source(std::istream& in, std::uint64_t base, std::uint64_t size)
    : in_(in), base_(base) {
    const std::uint64_t length = stream_length(in);
    // The size is cut at the stream's end. Example: for a 1000-byte stream, base 100 with the
    // default size gives 900, and base 1000 or more gives 0.
    size_ = base >= length ? 0 : std::min(size, length - base);
}

void stream_source::read(std::uint64_t offset, char* out, std::size_t count) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(base_ + offset));
    in_.read(out, static_cast<std::streamsize>(count));
    const bool ok = bool(in_);
    in_.clear();
    if (!ok)
        throw pe_format_error("it cannot be read");
}

// The whole file: a read past its end is one cut short.
byte_window::byte_window(byte_source& source) : byte_window(source, 0, source.size(), "") {}

byte_window::byte_window(byte_source& source, std::uint64_t begin, std::uint64_t length, std::string what)
    : source_(source), begin_(begin), length_(length), what_(std::move(what)) {}

bool byte_window::fits(std::uint64_t at, std::uint64_t count) const {
    // Each subtraction happens only after the comparison before it has shown it cannot wrap.
    // Example: with length 10, at 8 and count 3, the check is 3 <= 2, which is false.
    return at <= length_ && count <= length_ - at && begin_ + at <= source_.size() &&
           count <= source_.size() - (begin_ + at);
}

void byte_window::require(std::uint64_t at, std::uint64_t count, const char* field) const {
    // A window with an empty name (the whole-file constructor) skips the region check, so only the
    // file bound applies and the failure is reported as "cut short".
    if ((at > length_ || count > length_ - at) && !what_.empty())
        throw pe_format_error(std::string("its ") + field + " lies outside " + what_);
    if (begin_ + at > source_.size() || count > source_.size() - (begin_ + at))
        throw pe_format_error(std::string("its ") + field + " is cut short");
}

std::string byte_window::bytes(std::uint64_t at, std::uint64_t count, const char* field) const {
    require(at, count, field);
    std::string out(static_cast<std::size_t>(count), '\0');
    // A zero-length read never reaches the source, so an offset at the very end is accepted.
    if (count > 0)
        source_.read(begin_ + at, &out[0], out.size());
    return out;
}

std::uint16_t byte_window::u16(std::uint64_t at, const char* field) const {
    return static_cast<std::uint16_t>(load_u16(bytes(at, 2, field), 0));
}

std::uint32_t byte_window::u32(std::uint64_t at, const char* field) const {
    return load_u32(bytes(at, 4, field), 0);
}

std::uint32_t load_u16(const std::string& bytes, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t load_u32(const std::string& bytes, std::size_t at) {
    // Example: the bytes 01 02 03 04 give 0x04030201.
    return load_u16(bytes, at) | load_u16(bytes, at + 2) << 16;
}

void store_u16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void store_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    store_u16(bytes, at, value & 0xFFFF);
    store_u16(bytes, at + 2, value >> 16);
}
