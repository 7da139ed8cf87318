#ifndef SFX_MAIN_TEMP_DIR_H
#define SFX_MAIN_TEMP_DIR_H

// The workspace: a freshly named directory under the directory for temporary
// files, removed with everything in it when its owner goes.

#include <string>

#include <boost/filesystem/path.hpp>

#include "platform/platform.h"

// The two calls the workspace makes to find and create a free name. Tests
// substitute their own to drive the failure paths.
class workspace_names {
public:
    virtual ~workspace_names() = default;
    virtual std::wstring temp_name(const std::wstring& directory, const std::wstring& prefix) const;
    virtual bool create_directory(const std::wstring& path) const;
};

class temp_dir {
public:
    explicit temp_dir(const wchar_t* prefix);
    temp_dir(const wchar_t* prefix, const workspace_names& names);
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    virtual ~temp_dir();

    const std::wstring& path() const { return path_; }
    // The workspace, held open from its creation until its removal: items are
    // made and removed through it, whatever happens to its path meanwhile.
    const platform::directory_handle& handle() const { return handle_; }

    bool cleanup = true;

private:
    std::wstring path_;
    platform::directory_handle handle_;
};

// The directory for temporary files, with its trailing separator.
std::wstring temp_path();

// Deletes the file or directory tree at p, depth first. Links are deleted
// themselves, never followed, at any depth; failures are ignored, and a
// read-only file stays together with the directories above it.
void remove_tree(const boost::filesystem::path& p) noexcept;

#endif
