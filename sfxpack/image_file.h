#ifndef SFXPACK_IMAGE_FILE_H
#define SFXPACK_IMAGE_FILE_H

#include <cstdint>
#include <fstream>

#include <boost/filesystem/path.hpp>

#include "main/byte_window.h"
#include "platform/platform.h"

// An executable's bytes read from its file, or from part of a larger file: a
// program packed in a container. A file that cannot be opened reads as empty.
class image_file {
public:
    explicit image_file(const boost::filesystem::path& file, std::uint64_t base = 0,
                        std::uint64_t size = UINT64_MAX)
        : in_(opened(file)), source_(in_, base, size), window_(source_) {}

    byte_source& source() { return source_; }
    const byte_window& window() const { return window_; }

private:
    static std::ifstream opened(const boost::filesystem::path& file) {
        std::ifstream in;
        platform::open_for_reading(in, file, std::ios::binary);
        return in;
    }

    std::ifstream in_;
    stream_source source_;
    byte_window window_;
};

#endif
