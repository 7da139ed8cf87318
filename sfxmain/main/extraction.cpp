// Extraction: recreates the packed items under an extraction root, copying
// file data from the container's open file.

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "main/absolute_form.h"
#include "main/container.h"
#include "main/dump.h"
#include "main/item_path.h"
#include "main/sfx_error.h"
#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

constexpr int copy_chunk = 65536;

// Checked before each item and each chunk, so that a stop takes effect within
// one chunk's copy, and once more before the installer may start.
void stop_if_requested() {
    if (platform::stop_requested())
        throw SFXStopped();
}

}  // namespace

void SFXContainer::extract_all(const fs::path& root) {
    const platform::directory_handle handle = platform::open_directory(absolute_form(root).wstring());
    if (!handle.is_open())
        throw std::invalid_argument("Not directory");
    extract_all(handle);
}

void SFXContainer::extract_all(const platform::directory_handle& root) {
    for (const SFXElement& element : elements_) {
        stop_if_requested();
        extract(element, root);
    }
    stop_if_requested();
}

void SFXContainer::extract(const SFXElement& element, const platform::directory_handle& root) {
    // The open root is a directory for as long as it is held: renaming it or
    // putting something else at its path changes nothing here.
    if (!root.is_open())
        throw std::invalid_argument("Not directory");
    check_item_path(element.path);

    if (verbose_) {
        write_extraction_trace(std::wclog, root.path() + platform::path_separator +
                                               platform::native_item_path(element.path));
    }

    switch (element.kind) {
    case 'd':
        make_directory(root, element);
        break;
    case 'f':
        extract_file(root, element);
        break;
    default:
        throw std::invalid_argument("Invalid element type");
    }
}

void SFXContainer::make_directory(const platform::directory_handle& root, const SFXElement& element) {
    if (!platform::create_directory_in(root, element.path))
        throw SFXError("Create directory fail");
}

void SFXContainer::extract_file(const platform::directory_handle& root, const SFXElement& element) {
    platform::output_file target = platform::create_file_in(root, element.path);
    // Tested before any data, so that an empty item whose target cannot be
    // created fails instead of silently going missing.
    if (!target.is_open())
        throw SFXError("File write fail");

    // Where the stream stands after its last read; chunks the system copies by
    // itself never pass through it.
    std::int64_t stream_at = -1;
    for (int done = 0; done < element.size;) {
        stop_if_requested();
        const int wanted = std::min(element.size - done, copy_chunk);
        copy_data(std::int64_t(element.offset) + done, wanted, target, stream_at);
        done += wanted;
    }

    // Some file systems report a lost write only when the file is closed; it
    // must not pass as a complete file.
    if (!target.close())
        throw SFXError("File write fail");
}

void SFXContainer::copy_data(std::int64_t offset, int size, platform::output_file& target,
                             std::int64_t& stream_at) {
    // Data from the certificate table on fails like data past the file's end.
    if (offset + size > content_end_)
        throw SFXError("File read fail");
    const std::size_t copied = platform::copy_range(file_, offset, target, size);
    if (copied == std::size_t(size))
        return;
    // Read and written here, the rest tells a failed read (data past the end of
    // the file) from a failed write.
    const std::int64_t from = offset + std::int64_t(copied);
    if (from != stream_at) {
        // A previous item may have left the stream failed.
        file_.clear();
        file_.seekg(from);
    }
    char buffer[copy_chunk];
    const std::streamsize rest = size - static_cast<std::streamsize>(copied);
    file_.read(buffer, rest);
    if (!file_)
        throw SFXError("File read fail");
    if (!target.write(buffer, static_cast<std::size_t>(rest)))
        throw SFXError("File write fail");
    stream_at = from + rest;
}
