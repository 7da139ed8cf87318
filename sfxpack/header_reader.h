#ifndef SFXPACK_HEADER_READER_H
#define SFXPACK_HEADER_READER_H

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include <boost/filesystem/path.hpp>

#include "platform/platform.h"

// Little-endian fields of an executable's headers, read at offsets from the
// start of the image; a read past the end of the file, or past the image's
// size when one is given, makes the whole answer unknown. An image may lie
// inside a larger file: a program packed in a container.
class header_reader {
public:
    explicit header_reader(const boost::filesystem::path& file, std::uint64_t base = 0,
                           std::uint64_t size = std::numeric_limits<std::uint64_t>::max())
        : base_(base), size_(size) {
        platform::open_for_reading(in_, file, std::ios::binary);
    }

    bool good() const { return ok_ && in_.is_open(); }

    std::uint64_t number(std::uint64_t offset, int bytes) {
        unsigned char raw[8] = {};
        if (!seek(offset, static_cast<std::uint64_t>(bytes)))
            return 0;
        in_.read(reinterpret_cast<char*>(raw), bytes);
        if (!in_) {
            ok_ = false;
            in_.clear();
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | raw[i];
        return value;
    }

    // Empty when the bytes are not all there; does not spoil good().
    std::string text(std::uint64_t offset, std::uint64_t bytes) {
        const bool was_ok = ok_;
        if (!seek(offset, bytes)) {
            ok_ = was_ok;
            return {};
        }
        std::string out(static_cast<std::size_t>(bytes), '\0');
        in_.read(&out[0], static_cast<std::streamsize>(bytes));
        if (!in_) {
            in_.clear();
            return {};
        }
        return out;
    }

private:
    bool seek(std::uint64_t offset, std::uint64_t bytes) {
        if (offset > size_ || bytes > size_ - offset ||
            offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()) - base_) {
            ok_ = false;
            return false;
        }
        in_.seekg(static_cast<std::streamoff>(base_ + offset));
        return true;
    }

    std::ifstream in_;
    std::uint64_t base_;
    std::uint64_t size_;
    bool ok_ = true;
};

#endif
