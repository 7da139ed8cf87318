// What the open directory and the output file do alike on every system: they
// own one native handle (-1 when closed) and pass it on when moved. Closing is
// each system's own.

#include <utility>

#include "platform/platform.h"

namespace platform {

directory_handle::directory_handle(std::intptr_t native, std::intptr_t parent,
                                   std::wstring path) noexcept
    : native_(native), parent_(parent), path_(std::move(path)) {}

directory_handle::directory_handle(directory_handle&& other) noexcept
    : native_(other.native_), parent_(other.parent_), path_(std::move(other.path_)) {
    other.native_ = other.parent_ = -1;
}

directory_handle& directory_handle::operator=(directory_handle&& other) noexcept {
    if (this != &other) {
        close();
        std::swap(native_, other.native_);
        std::swap(parent_, other.parent_);
        path_ = std::move(other.path_);
    }
    return *this;
}

directory_handle::~directory_handle() { close(); }

output_file::output_file(output_file&& other) noexcept : native_(other.native_) {
    other.native_ = -1;
}

output_file& output_file::operator=(output_file&& other) noexcept {
    if (this != &other) {
        close();
        std::swap(native_, other.native_);
    }
    return *this;
}

output_file::~output_file() { close(); }

}  // namespace platform
