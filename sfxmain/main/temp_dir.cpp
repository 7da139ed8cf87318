/*
 * Creates the workspace under the system's temporary directory and retries with fresh names; it
 * keeps the new directory open by handle until the destructor removes the whole tree through that
 * handle. workspace_names carries the two system calls so that a substitute can replace them, and
 * its default forwards to platform.
 */
#include "main/temp_dir.h"

#include <stdexcept>

#include "main/absolute_form.h"
#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

// An empty name, a failed creation and a failed open each use up one attempt before the
// constructor gives up.
constexpr int name_attempts = 101;

// The stateless default that the one-argument constructor passes on.
const workspace_names system_names{};

}  // namespace

std::wstring workspace_names::temp_name(const std::wstring& directory,
                                        const std::wstring& prefix) const {
    return platform::temp_name(directory, prefix);
}

bool workspace_names::create_directory(const std::wstring& path) const {
    return platform::create_workspace_directory(path);
}

std::wstring temp_path() {
    std::wstring directory;
    if (!platform::temp_path(directory))
        throw std::runtime_error("Unable to get temp path");
    return directory;
}

temp_dir::temp_dir(const wchar_t* prefix) : temp_dir(prefix, system_names) {}

temp_dir::temp_dir(const wchar_t* prefix, const workspace_names& names) {
    const std::wstring base = temp_path();
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::wstring name = names.temp_name(base, prefix);
        if (name.empty() || !names.create_directory(name))
            continue;
        // Opened right after its creation without following a link: if
        // anything took the name's place in between, that is not ours.
        handle_ = platform::open_directory(absolute_form(fs::path(name)).wstring());
        if (handle_.is_open()) {
            path_ = name;
            return;
        }
    }
    throw std::runtime_error("Unable to create temporary directory.");
}

temp_dir::~temp_dir() {
    // With cleanup false the directory and its contents stay in place.
    if (cleanup)
        platform::remove_directory_tree(std::move(handle_));
}

void remove_tree(const fs::path& p) noexcept {
    // Every exception, including one from absolute_form, is swallowed so that noexcept holds.
    try {
        platform::remove_path(absolute_form(p).wstring());
    } catch (...) {
        // Without its absolute form nothing is deleted.
    }
}
