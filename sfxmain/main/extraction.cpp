// Extraction: recreates the packed items under an extraction root, copying
// file data from the container's open file.

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "main/absolute_form.h"
#include "main/container.h"
#include "main/dump.h"
#include "main/element_path.h"
#include "main/sfx_error.h"
#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

constexpr int copy_chunk = 65536;

}  // namespace

void SFXContainer::extract_all(const fs::path& root) {
    // Nothing here changes the current directory, so the root's absolute form
    // is made once rather than for every item.
    const fs::path absolute_root = absolute_form(root);
    for (const SFXElement& element : elements_)
        extract(element, absolute_root);
}

void SFXContainer::extract(const SFXElement& element, const fs::path& root) {
    if (!fs::is_directory(root))
        throw std::invalid_argument("Not directory");
    check_item_path(element.path);

    const fs::path destination(absolute_form(root).wstring() + platform::path_separator +
                               platform::native_item_path(element.path));
    if (verbose)
        write_extraction_trace(std::wclog, destination.wstring());

    switch (element.kind) {
    case 'd':
        make_directory(destination);
        break;
    case 'f':
        extract_file(destination, element);
        break;
    default:
        throw std::invalid_argument("Invalid element type");
    }
}

void SFXContainer::make_directory(const fs::path& destination) {
    if (!platform::create_directory(destination.wstring()))
        throw SFXError("Create directory fail");
}

void SFXContainer::extract_file(const fs::path& destination, const SFXElement& element) {
    std::ofstream target;
    // Unbuffered: each chunk goes to the file in one system call either way,
    // and a stream buffer would only cost an allocation per item.
    target.rdbuf()->pubsetbuf(nullptr, 0);
    platform::open_for_writing(target, destination, std::ios::out | std::ios::binary);
    // Tested here as well as after each write, so that an empty item whose
    // target cannot be created fails instead of silently going missing.
    if (!target)
        throw SFXError("File write fail");

    // A previous item may have left the stream failed (an empty item with an
    // offset past the end); every item positions the stream afresh.
    file.clear();
    file.seekg(element.offset);

    char buffer[copy_chunk];
    int done = 0;
    while (done < element.size) {
        const int wanted = std::min(element.size - done, copy_chunk);
        // Data from the certificate table on fails like data past the file's end.
        if (std::int64_t(element.offset) + done + wanted > content_end_)
            throw SFXError("File read fail");
        file.read(buffer, wanted);
        if (!file)
            throw SFXError("File read fail");
        const std::streamsize delivered = file.gcount();
        target.write(buffer, delivered);
        if (!target)
            throw SFXError("File write fail");
        done += static_cast<int>(delivered);
    }

    // Some file systems report a lost write only when the file is closed; it
    // must not pass as a complete file.
    target.close();
    if (!target)
        throw SFXError("File write fail");
}
