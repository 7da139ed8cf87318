// The POSIX stand-in for the launcher's file work: extracted items are made,
// and trees removed, through open directories, so that no name on the way is
// ever followed through a link and no path is rebuilt between steps.

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include "platform/platform.h"
#include "platform/posix_items.h"
#include "platform/posix_owners.h"
#include "platform/posix_text.h"

namespace platform {

namespace {

// Open streams a removal keeps at most; below that depth a directory is met
// again through its ".." entry, checked to be the one it left.
constexpr std::size_t held_directories = 64;

int open_subdirectory(int parent, const char* name) {
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// An item path as stored, split at its separators; empty components (doubled
// separators) are left out. A trailing separator stays on the last component,
// as the system reads it: a directory can be made there, a file cannot.
std::vector<std::string> components_of(const std::wstring& item) {
    const std::string path = narrow(native_item_path(item));
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            const bool only_separators_follow = path.find_first_not_of('/', end) == std::string::npos;
            parts.push_back(path.substr(start, only_separators_follow ? std::string::npos : end - start));
            if (only_separators_follow)
                break;
        }
        start = end + 1;
    }
    return parts;
}

// The directory that holds an item's last component, reached from root one
// component at a time without following a link.
class parent_of_item {
public:
    parent_of_item(const directory_handle& root, const std::wstring& item)
        : parts_(components_of(item)) {
        if (parts_.empty() || !root.is_open())
            return;
        fd_ = static_cast<int>(root.native());
        for (std::size_t i = 0; i + 1 < parts_.size(); ++i) {
            held_.reset(open_subdirectory(fd_, parts_[i].c_str()));
            fd_ = held_.get();
            if (!held_)
                return;
        }
    }
    bool found() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const char* leaf() const { return parts_.back().c_str(); }

private:
    std::vector<std::string> parts_;
    descriptor held_;  // the parent, unless it is the root itself
    int fd_ = -1;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Windows keeps a file whose read-only attribute is set; a file without its
// owner's write permission stands for that here.
void delete_entry(int directory, const char* name) {
    struct stat info;
    if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        !(info.st_mode & S_IWUSR))
        return;
    unlinkat(directory, name, 0);
}

// One directory on the way down: its stream while it is held, who it is, and
// the subdirectories still to be emptied.
struct level {
    directory_stream stream;
    struct stat identity {};
    std::string name;
    std::vector<std::string> subdirectories;
};

// A stream over the directory open at fd, which it takes over; empty when
// none can be made (fd is then closed).
directory_stream stream_of(descriptor fd) {
    directory_stream stream(fdopendir(fd.get()));
    if (stream)
        fd.release();
    return stream;
}

// Deletes every entry that is not a directory at once and notes the
// subdirectories; false when the directory cannot be listed.
bool enter(descriptor directory, std::string name, std::vector<level>& path) {
    level here;
    here.name = std::move(name);
    const int fd = directory.get();
    if (fstat(fd, &here.identity) != 0 || !(here.stream = stream_of(std::move(directory))))
        return false;
    std::vector<std::string> others;
    while (const dirent* entry = readdir(here.stream.get())) {
        const std::string entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..")
            continue;
        bool is_directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            is_directory = fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISDIR(info.st_mode);
        }
        (is_directory ? here.subdirectories : others).push_back(entry_name);
    }
    for (const std::string& other : others)
        delete_entry(fd, other.c_str());
    path.push_back(std::move(here));
    return true;
}

// Meets the level above the innermost one again through "..", which must be
// the very directory that was left; false when it is not (moved meanwhile).
bool reopen_parent(std::vector<level>& path) {
    level& inner = path.back();
    level& outer = path[path.size() - 2];
    descriptor fd(openat(dirfd(inner.stream.get()), "..",
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat identity;
    if (!fd || fstat(fd.get(), &identity) != 0 || !same_file(identity, outer.identity))
        return false;
    outer.stream = stream_of(std::move(fd));
    return static_cast<bool>(outer.stream);
}

// Deletes everything below the directory open at fd, depth first and without
// recursion, so that neither the stack nor the descriptors limit the depth. A
// subdirectory replaced by a link meanwhile is deleted as the link it now is;
// one that cannot be reached again ends the removal there.
void empty_directory(descriptor fd) {
    std::vector<level> path;
    if (!enter(std::move(fd), std::string(), path))
        return;
    while (!path.empty()) {
        level& here = path.back();
        if (!here.subdirectories.empty()) {
            const std::string name = std::move(here.subdirectories.back());
            here.subdirectories.pop_back();
            const int held = dirfd(here.stream.get());
            descriptor child(open_subdirectory(held, name.c_str()));
            if (!child) {
                if (errno == ENOTDIR || errno == ELOOP)
                    delete_entry(held, name.c_str());
                continue;
            }
            if (!enter(std::move(child), name, path))
                continue;
            if (path.size() > held_directories)
                path[path.size() - held_directories - 1].stream.reset();
            continue;
        }
        if (path.size() == 1)
            break;
        level& outer = path[path.size() - 2];
        if (!outer.stream && !reopen_parent(path))
            break;
        const std::string name = here.name;
        path.pop_back();
        unlinkat(dirfd(outer.stream.get()), name.c_str(), AT_REMOVEDIR);
    }
}

// The parent's path and the last component of an absolute path, trailing
// separators ignored; an empty leaf for the root.
void split_path(const std::string& path, std::string& parent, std::string& leaf) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        parent = ".";
        leaf = trimmed;
    } else {
        parent = slash == 0 ? "/" : trimmed.substr(0, slash);
        leaf = trimmed.substr(slash + 1);
    }
    if (leaf == "." || leaf == ".." || leaf == "/")
        leaf.clear();
}

}  // namespace

input_file::input_file() : std::istream(nullptr) {}

input_file::~input_file() = default;

void input_file::open(const boost::filesystem::path& file, std::ios::openmode mode) {
    descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!fd || fstat(fd.get(), &info) != 0) {
        setstate(std::ios::failbit);
        return;
    }
    // The buffer closes the descriptor when it goes.
    buffer_.reset(new __gnu_cxx::stdio_filebuf<char>(fd.get(), std::ios::in | std::ios::binary));
    rdbuf(buffer_.get());
    native_ = fd.release();
    size_ = info.st_size;
    if (mode & std::ios::ate)
        seekg(0, std::ios::end);
}

void open_for_reading(input_file& stream, const boost::filesystem::path& file,
                      std::ios::openmode mode) {
    stream.open(file, mode);
}

void open_for_reading(std::ifstream& stream, const boost::filesystem::path& file,
                      std::ios::openmode mode) {
    stream.open(file.string(), mode);
}

bool native_handle_traits::free(std::intptr_t h) noexcept {
    return descriptor_traits::free(static_cast<int>(h));
}

directory_handle open_directory(const std::wstring& path) {
    std::string parent_path, leaf;
    split_path(narrow(path), parent_path, leaf);
    if (leaf.empty()) {
        const int fd = ::open(narrow(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return directory_handle(fd, -1, path);
    }
    descriptor parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return directory_handle();
    descriptor fd(open_subdirectory(parent.get(), leaf.c_str()));
    if (!fd)
        return directory_handle();
    return directory_handle(fd.release(), parent.release(), path);
}

bool still_named(const directory_handle& directory) noexcept {
    try {
        struct stat held, named;
        return fstat(static_cast<int>(directory.native()), &held) == 0 &&
               lstat(narrow(directory.path()).c_str(), &named) == 0 && same_file(held, named);
    } catch (...) {
        return false;
    }
}

descriptor open_item(const directory_handle& root, const std::wstring& item, int flags) {
    const parent_of_item parent(root, item);
    return descriptor(parent.found() ? openat(parent.fd(), parent.leaf(), flags | O_NOFOLLOW) : -1);
}

bool create_directory_in(const directory_handle& root, const std::wstring& item) {
    const parent_of_item parent(root, item);
    return parent.found() && mkdirat(parent.fd(), parent.leaf(), 0700) == 0;
}

output_file create_file_in(const directory_handle& root, const std::wstring& item) {
    const parent_of_item parent(root, item);
    if (!parent.found())
        return output_file();
    constexpr int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent.fd(), parent.leaf(), flags | O_CREAT | O_EXCL, 0666);
    // Only an earlier item of the same path can have made it: it is replaced.
    if (fd < 0 && errno == EEXIST)
        fd = openat(parent.fd(), parent.leaf(), flags | O_TRUNC);
    return output_file(fd);
}

bool output_file::write(const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(static_cast<int>(native_.get()), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::size_t copy_range(input_file& source, std::int64_t offset, output_file& target,
                       std::size_t size) noexcept {
    if (source.copies_refused || offset < 0 || offset + std::int64_t(size) > source.size())
        return 0;
    loff_t from = offset;
    std::size_t copied = 0;
    while (copied < size) {
        const ssize_t moved = copy_file_range(static_cast<int>(source.native()), &from,
                                              static_cast<int>(target.native()), nullptr,
                                              size - copied, 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0) {
            if (moved < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                              errno == EOPNOTSUPP || errno == EBADF))
                source.copies_refused = true;
            break;
        }
        copied += static_cast<std::size_t>(moved);
    }
    return copied;
}

void remove_directory_tree(directory_handle directory) noexcept {
    try {
        if (!directory.is_open())
            return;
        const int held = static_cast<int>(directory.native());
        descriptor contents(openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (contents)
            empty_directory(std::move(contents));
        std::string parent_path, leaf;
        split_path(narrow(directory.path()), parent_path, leaf);
        struct stat own, named;
        const int parent = static_cast<int>(directory.parent());
        // The name is taken only while it still holds this directory: what
        // stands there after a rename is someone else's.
        if (parent >= 0 && !leaf.empty() && fstat(held, &own) == 0 &&
            fstatat(parent, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(own, named))
            unlinkat(parent, leaf.c_str(), AT_REMOVEDIR);
    } catch (...) {
        // Removal is best effort, also while another failure is on its way.
    }
}

void remove_path(const std::wstring& path) noexcept {
    try {
        std::string parent_path, leaf;
        split_path(narrow(path), parent_path, leaf);
        if (leaf.empty()) {
            remove_directory_tree(open_directory(path));
            return;
        }
        descriptor parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent)
            return;
        descriptor fd(open_subdirectory(parent.get(), leaf.c_str()));
        if (fd) {
            remove_directory_tree(directory_handle(fd.release(), parent.release(), path));
            return;
        }
        if (errno == ENOTDIR || errno == ELOOP)
            delete_entry(parent.get(), leaf.c_str());
    } catch (...) {
    }
}

}  // namespace platform
