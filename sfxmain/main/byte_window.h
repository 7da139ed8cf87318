#ifndef SFX_MAIN_BYTE_WINDOW_H
#define SFX_MAIN_BYTE_WINDOW_H

// The one way this project reads fields out of an executable file that came
// from anyone: little-endian numbers and byte runs at offsets checked against
// a window (a region the structure must stay in) and against the end of the
// file. A read that does not fit raises pe_format_error with one line that
// says what was being read and why it could not be.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

class pe_format_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Random access to a file's bytes, or to part of a file (an image packed in a
// container). Reads are asked for only within size().
class byte_source {
public:
    virtual ~byte_source() = default;
    virtual std::uint64_t size() const = 0;
    // Fills out with count bytes from offset; raises pe_format_error when the
    // bytes cannot be read.
    virtual void read(std::uint64_t offset, char* out, std::size_t count) = 0;
};

class memory_source : public byte_source {
public:
    explicit memory_source(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, char* out, std::size_t count) override;

private:
    const std::string& bytes_;
};

// The bytes [base, base + size) of a stream, cut at the stream's end. The
// stream is left good after every read.
class stream_source : public byte_source {
public:
    explicit stream_source(std::istream& in, std::uint64_t base = 0, std::uint64_t size = UINT64_MAX);
    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, char* out, std::size_t count) override;

private:
    std::istream& in_;
    std::uint64_t base_;
    std::uint64_t size_;
};

class byte_window {
public:
    // The whole source.
    explicit byte_window(byte_source& source);
    // [begin, begin + length) of the source; what names the region in errors
    // ("its resource section").
    byte_window(byte_source& source, std::uint64_t begin, std::uint64_t length, std::string what);

    std::uint64_t begin() const { return begin_; }
    std::uint64_t length() const { return length_; }
    byte_source& source() const { return source_; }

    // Offsets are relative to begin(); field names the structure read ("section table").
    std::uint16_t u16(std::uint64_t at, const char* field) const;
    std::uint32_t u32(std::uint64_t at, const char* field) const;
    std::string bytes(std::uint64_t at, std::uint64_t count, const char* field) const;
    // Raises unless count bytes at at lie in the window and the file.
    void require(std::uint64_t at, std::uint64_t count, const char* field) const;
    bool fits(std::uint64_t at, std::uint64_t count) const;

private:
    byte_source& source_;
    std::uint64_t begin_;
    std::uint64_t length_;
    std::string what_;
};

// Little-endian numbers in bytes already read; the caller has checked the size.
std::uint32_t load_u16(const std::string& bytes, std::size_t at);
std::uint32_t load_u32(const std::string& bytes, std::size_t at);
void store_u16(std::string& bytes, std::size_t at, std::uint32_t value);
void store_u32(std::string& bytes, std::size_t at, std::uint32_t value);

#endif
