#include "main/temp_dir.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

constexpr int name_attempts = 101;

const workspace_names system_names{};

std::wstring absolute_text(const fs::path& p) { return fs::absolute(p, fs::current_path()).wstring(); }

}  // namespace

std::wstring workspace_names::temp_name(const std::wstring& directory,
                                        const std::wstring& prefix) const {
    return platform::temp_name(directory, prefix);
}

bool workspace_names::create_directory(const std::wstring& path) const {
    return platform::create_directory(path);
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
        if (!name.empty() && names.create_directory(name)) {
            path_ = name;
            return;
        }
    }
    throw std::runtime_error("Unable to create temporary directory.");
}

temp_dir::~temp_dir() {
    if (cleanup)
        remove_tree(fs::path(path_));
}

void remove_tree(const fs::path& p) noexcept {
    try {
        if (platform::is_link(p)) {
            platform::remove_link(absolute_text(p));
            return;
        }
        if (fs::is_directory(p)) {
            try {
                for (fs::directory_iterator it(p), end; it != end; ++it)
                    remove_tree(it->path());
            } catch (...) {
                // A listing that fails part way leaves the rest; the directory
                // then stays, as any directory that is not empty does.
            }
            platform::remove_directory(absolute_text(p));
        } else {
            platform::delete_file(absolute_text(p));
        }
    } catch (...) {
        // Removal is best effort: it runs in a destructor, also while another
        // failure is on its way to the user.
    }
}
