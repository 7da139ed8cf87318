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
#include "platform/posix_text.h"

namespace platform {

namespace {

constexpr int no_descriptor = -1;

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
// component at a time without following a link; -1 when there is none. The
// caller closes a descriptor other than root's.
int walk_to_parent(const directory_handle& root, const std::vector<std::string>& parts) {
    int current = static_cast<int>(root.native());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = open_subdirectory(current, parts[i].c_str());
        if (current != root.native())
            ::close(current);
        if (next < 0)
            return no_descriptor;
        current = next;
    }
    return current;
}

class parent_of_item {
public:
    parent_of_item(const directory_handle& root, const std::wstring& item)
        : root_(static_cast<int>(root.native())), parts_(components_of(item)) {
        if (!parts_.empty() && root.is_open())
            fd_ = walk_to_parent(root, parts_);
    }
    parent_of_item(const parent_of_item&) = delete;
    parent_of_item& operator=(const parent_of_item&) = delete;
    ~parent_of_item() {
        if (fd_ >= 0 && fd_ != root_)
            ::close(fd_);
    }
    bool found() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const char* leaf() const { return parts_.back().c_str(); }

private:
    int root_;
    std::vector<std::string> parts_;
    int fd_ = no_descriptor;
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
    DIR* stream = nullptr;
    struct stat identity {};
    std::string name;
    std::vector<std::string> subdirectories;
};

// Takes over fd. Deletes every entry that is not a directory at once and
// notes the subdirectories; false when the directory cannot be listed.
bool enter(int fd, std::string name, std::vector<level>& path) {
    level here;
    here.name = std::move(name);
    if (fstat(fd, &here.identity) != 0 || !(here.stream = fdopendir(fd))) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> others;
    while (const dirent* entry = readdir(here.stream)) {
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
    const int fd = openat(dirfd(inner.stream), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat identity;
    if (fd < 0)
        return false;
    if (fstat(fd, &identity) != 0 || !same_file(identity, outer.identity) ||
        !(outer.stream = fdopendir(fd))) {
        ::close(fd);
        return false;
    }
    return true;
}

void close_levels(std::vector<level>& path) {
    for (level& l : path) {
        if (l.stream)
            closedir(l.stream);
    }
    path.clear();
}

// Deletes everything below the directory open at fd (taken over), depth first
// and without recursion, so that neither the stack nor the descriptors limit
// the depth. A subdirectory replaced by a link meanwhile is deleted as the link
// it now is; one that cannot be reached again ends the removal there.
void empty_directory(int fd) {
    std::vector<level> path;
    if (!enter(fd, std::string(), path))
        return;
    while (!path.empty()) {
        level& here = path.back();
        if (!here.subdirectories.empty()) {
            const std::string name = std::move(here.subdirectories.back());
            here.subdirectories.pop_back();
            const int child = open_subdirectory(dirfd(here.stream), name.c_str());
            if (child < 0) {
                if (errno == ENOTDIR || errno == ELOOP)
                    delete_entry(dirfd(here.stream), name.c_str());
                continue;
            }
            if (!enter(child, name, path))
                continue;
            if (path.size() > held_directories) {
                level& released = path[path.size() - held_directories - 1];
                closedir(released.stream);
                released.stream = nullptr;
            }
            continue;
        }
        if (path.size() == 1)
            break;
        level& outer = path[path.size() - 2];
        if (!outer.stream && !reopen_parent(path))
            break;
        const std::string name = here.name;
        closedir(here.stream);
        path.pop_back();
        unlinkat(dirfd(outer.stream), name.c_str(), AT_REMOVEDIR);
    }
    close_levels(path);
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        setstate(std::ios::failbit);
        return;
    }
    // The buffer closes the descriptor when it goes.
    buffer_.reset(new __gnu_cxx::stdio_filebuf<char>(fd, std::ios::in | std::ios::binary));
    rdbuf(buffer_.get());
    native_ = fd;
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

void directory_handle::close() noexcept {
    for (std::intptr_t* fd : {&native_, &parent_}) {
        if (*fd != -1)
            ::close(static_cast<int>(*fd));
        *fd = -1;
    }
}

directory_handle open_directory(const std::wstring& path) {
    std::string parent_path, leaf;
    split_path(narrow(path), parent_path, leaf);
    if (leaf.empty()) {
        const int fd = ::open(narrow(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return directory_handle(fd, -1, path);
    }
    const int parent = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return directory_handle();
    const int fd = open_subdirectory(parent, leaf.c_str());
    if (fd < 0) {
        ::close(parent);
        return directory_handle();
    }
    return directory_handle(fd, parent, path);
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
        const ssize_t written = ::write(static_cast<int>(native_), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool output_file::close() noexcept {
    if (native_ == -1)
        return false;
    const int result = ::close(static_cast<int>(native_));
    native_ = -1;
    return result == 0;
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
        const int contents = openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (contents >= 0)
            empty_directory(contents);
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
        const int parent = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return;
        const int fd = open_subdirectory(parent, leaf.c_str());
        if (fd >= 0) {
            remove_directory_tree(directory_handle(fd, parent, path));
            return;
        }
        if (errno == ENOTDIR || errno == ELOOP)
            delete_entry(parent, leaf.c_str());
        ::close(parent);
    } catch (...) {
    }
}

}  // namespace platform
