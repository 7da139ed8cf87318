#include "main/temp_dir.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "main/absolute_form.h"
#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

constexpr int name_attempts = 101;

const workspace_names system_names{};

void remove_absolute(const fs::path& p) noexcept;

// One query that does not follow links (none at all where the listing carries
// the type) tells a plain file from the rest. A plain file, neither a link nor
// a directory, is deleted at once; anything else takes the full way, with its
// link and directory queries.
void remove_entry(const fs::directory_entry& entry) noexcept {
    try {
        boost::system::error_code unknown;
        if (entry.symlink_status(unknown).type() == fs::regular_file)
            platform::delete_file(entry.path().wstring());
        else
            remove_absolute(entry.path());
    } catch (...) {
    }
}

// remove_tree on a path already in absolute form, as is everything listed
// under it: the current directory is read once per tree, not once per entry.
void remove_absolute(const fs::path& p) noexcept {
    try {
        if (platform::is_link(p)) {
            platform::remove_link(p.wstring());
            return;
        }
        if (fs::is_directory(p)) {
            try {
                for (fs::directory_iterator it(p), end; it != end; ++it)
                    remove_entry(*it);
            } catch (...) {
                // A listing that fails part way leaves the rest; the directory
                // then stays, as any directory that is not empty does.
            }
            platform::remove_directory(p.wstring());
        } else {
            platform::delete_file(p.wstring());
        }
    } catch (...) {
        // Removal is best effort: it runs in a destructor, also while another
        // failure is on its way to the user.
    }
}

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
        remove_absolute(absolute_form(p));
    } catch (...) {
        // Without its absolute form nothing is deleted.
    }
}
