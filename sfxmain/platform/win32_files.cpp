// The launcher's file work on the Windows API: the workspace is held open
// without delete sharing for the whole run, so that nobody can rename or
// replace it, and removal deletes every entry through a handle to the entry
// itself, so that a junction, symbolic link or mount point goes and what it
// points to stays.

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <winternl.h>

#include "platform/platform.h"
#include "platform/win32_owners.h"

namespace platform {

namespace {

constexpr std::intptr_t closed = -1;

HANDLE as_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t as_native(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Entries that another process still holds (a console host whose current
// directory is the workspace, a program the installer started) are tried
// again, with short pauses, until about 2 s have passed since the first pause.
class patience {
public:
    bool wait() {
        if (!started_) {
            started_ = true;
            start_ = GetTickCount();
        }
        if (GetTickCount() - start_ >= budget_ms)
            return false;
        Sleep(pause_ms);
        return true;
    }

private:
    static constexpr DWORD budget_ms = 2000;
    static constexpr DWORD pause_ms = 25;
    bool started_ = false;
    DWORD start_ = 0;
};

// The path as Win32 reads it: absolute, with "/" a separator and trailing
// dots and spaces dropped. Empty when the system cannot say.
std::wstring full_path(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(needed);
    const DWORD length = GetFullPathNameW(path.c_str(), needed, buffer.data(), nullptr);
    if (length == 0 || length >= needed)
        return std::wstring();
    return std::wstring(buffer.data(), length);
}

// The \\?\ form of a path, which lifts the MAX_PATH limit from every call
// made with it.
std::wstring long_form(const std::wstring& path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return path;
    const std::wstring full = full_path(path);
    if (full.empty())
        return path;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The entry at path itself, a link never followed, open for deletion. No one
// can rename or delete it while this handle is open.
unique_handle open_entry(const std::wstring& path, patience& time) {
    for (;;) {
        unique_handle entry(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
        if (entry || GetLastError() != ERROR_SHARING_VIOLATION || !time.wait())
            return entry;
    }
}

bool is_plain_directory(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Marks the open entry for deletion; it goes when the last handle to it
// closes. A read-only file refuses. A directory whose entries are still going
// (held by someone who allowed their deletion) is tried again.
bool delete_by_handle(HANDLE entry, patience& time) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    for (;;) {
        if (SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition))
            return true;
        if (GetLastError() != ERROR_DIR_NOT_EMPTY || !time.wait())
            return false;
    }
}

// The path, below its volume's root, that the system reaches through an open
// handle; "" when it cannot say. (GetFinalPathNameByHandleW would do, but
// Wine's fails past MAX_PATH.)
std::wstring reached_path(HANDLE handle) {
    // DWORD-aligned, as the record is; room for the longest path there is.
    std::vector<DWORD> buffer(16384 + 1);
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(DWORD))))
        return std::wstring();
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
}

// NtCreateFile, from ntdll, which every process has loaded: it opens and
// creates a name relative to an open directory, which no Win32 call does.
using nt_create_file_call = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                             PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                             ULONG, PVOID, ULONG);
using status_to_error_call = ULONG(NTAPI*)(NTSTATUS);

template <typename Function>
Function ntdll_function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// One component opened or created relative to the open directory parent, as
// the disposition says; a reparse point is opened as itself, never followed.
// Sets the last error as a Win32 call would.
unique_handle open_relative(HANDLE parent, const std::wstring& name, ACCESS_MASK access,
                            ULONG disposition, ULONG options) {
    static const auto create = ntdll_function<nt_create_file_call>("NtCreateFile");
    static const auto error_of = ntdll_function<status_to_error_call>("RtlNtStatusToDosError");
    if (!create || !error_of || name.size() > 32767) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return unique_handle();
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE opened = nullptr;
    const NTSTATUS status =
        create(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
               FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
               options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) {
        SetLastError(error_of(status));
        return unique_handle();
    }
    return unique_handle(opened);
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The directory that holds an item's last component, reached from root one
// component at a time through handles, each relative to the one before: no
// name on the way is looked up from the root of the file system again, and a
// junction, symbolic link or mount point on the way ends the walk. The
// components are the item path as Win32 would read it under root.
class parent_of_item {
public:
    parent_of_item(const directory_handle& root, const std::wstring& item) {
        const std::wstring base = full_path(root.path());
        const std::wstring full = full_path(root.path() + L"\\" + item);
        if (!root.is_open() || base.empty() || full.size() <= base.size() + 1 ||
            full.compare(0, base.size(), base) != 0 || full[base.size()] != L'\\')
            return;
        split(full.substr(base.size() + 1));
        if (parts_.empty())
            return;
        parent_ = as_handle(root.native());
        for (std::size_t i = 0; i + 1 < parts_.size(); ++i) {
            held_ = open_relative(parent_, parts_[i],
                                  FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                  FILE_OPEN, FILE_DIRECTORY_FILE);
            BY_HANDLE_FILE_INFORMATION info;
            if (!held_ || !GetFileInformationByHandle(held_.get(), &info) ||
                !is_plain_directory(info)) {
                fail();
                return;
            }
            parent_ = held_.get();
        }
        // Wine shows a Unix symbolic link as the directory it points to; the
        // system then reaches the parent by the target's path.
        if (held_ && !same_path(reached_path(held_.get()),
                                reached_path(as_handle(root.native())) + L"\\" + joined_way()))
            fail();
    }

    bool found() const { return parent_ != nullptr; }
    HANDLE handle() const { return parent_; }
    const std::wstring& leaf() const { return parts_.back(); }
    // The item path ended in a separator: a directory can be made there, a
    // file cannot.
    bool names_a_directory() const { return trailing_separator_; }

private:
    void split(const std::wstring& relative) {
        std::size_t start = 0;
        while (start <= relative.size()) {
            std::size_t end = relative.find(L'\\', start);
            if (end == std::wstring::npos)
                end = relative.size();
            if (end > start)
                parts_.push_back(relative.substr(start, end - start));
            start = end + 1;
        }
        trailing_separator_ = !relative.empty() && relative.back() == L'\\';
    }

    std::wstring joined_way() const {
        std::wstring way;
        for (std::size_t i = 0; i + 1 < parts_.size(); ++i)
            way += (i ? L"\\" : L"") + parts_[i];
        return way;
    }

    void fail() {
        held_.reset();
        parent_ = nullptr;
        SetLastError(ERROR_PATH_NOT_FOUND);
    }

    std::vector<std::wstring> parts_;
    bool trailing_separator_ = false;
    unique_handle held_;  // the parent, unless it is the root itself
    HANDLE parent_ = nullptr;
};

// An entry of a directory listing: its name, and its attributes when listed.
struct listed_entry {
    std::wstring name;
    DWORD attributes = 0;

    // A plain file needs no further question before it is deleted by handle:
    // should it have become a directory or a link since, the handle opens the
    // link itself and a directory with anything in it refuses deletion.
    bool is_plain_file() const {
        return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    }
};

// The entries of the directory at path, read through a handle of its own (a
// search by name would want the directory unshared with deletion, which the
// handle that pins it is not), and the path the system reaches it by.
std::vector<listed_entry> names_in(const std::wstring& directory, std::wstring& reached_as) {
    std::vector<listed_entry> names;
    const unique_handle listing(CreateFileW(
        directory.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!listing)
        return names;
    reached_as = reached_path(listing.get());
    // DWORD-aligned, as the records in it are.
    std::vector<DWORD> buffer(16384);
    const DWORD buffer_bytes = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    while (!reached_as.empty() &&
           GetFileInformationByHandleEx(listing.get(), FileFullDirectoryInfo, buffer.data(),
                                        buffer_bytes)) {
        const char* record = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(record);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names.push_back({name, entry->FileAttributes});
            if (entry->NextEntryOffset == 0)
                break;
            record += entry->NextEntryOffset;
        }
    }
    return names;
}

// One directory on the way down: held open (so its path keeps naming it), and
// the names still to be deleted in it.
struct level {
    unique_handle handle;
    std::wstring path;
    std::wstring reached_as;
    std::vector<listed_entry> names;
    bool everything_gone = true;

    level(unique_handle directory, std::wstring directory_path)
        : handle(std::move(directory)), path(std::move(directory_path)),
          names(names_in(path, reached_as)) {}
};

// Wine shows a Unix symbolic link as the file or directory it points to, and
// deletes the target through any handle to it. The system then reaches the
// entry by another path than the one it is listed under: such an entry is
// neither deleted nor entered.
bool reached_where_listed(HANDLE entry, const level& parent, const std::wstring& name) {
    return reached_path(entry) == parent.reached_as + L"\\" + name;
}

// Deletes everything inside the directory at path (held open by the caller),
// depth first, without recursion. True when nothing is left in it.
bool empty_directory(const std::wstring& path, patience& time) {
    std::vector<level> levels;
    levels.emplace_back(unique_handle(), path);
    for (;;) {
        level& here = levels.back();
        if (!here.names.empty()) {
            const listed_entry listed = std::move(here.names.back());
            here.names.pop_back();
            const std::wstring& name = listed.name;
            const std::wstring entry_path = here.path + L"\\" + name;
            unique_handle entry = open_entry(entry_path, time);
            // Asking a handle for its information is the slowest step of all
            // under Wine (about 0.2 ms): only what may be a directory is asked.
            BY_HANDLE_FILE_INFORMATION info = {};
            if (!entry ||
                (!listed.is_plain_file() && !GetFileInformationByHandle(entry.get(), &info))) {
                // Gone meanwhile is as good as deleted.
                const DWORD error = GetLastError();
                if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                    here.everything_gone = false;
                continue;
            }
            if (!reached_where_listed(entry.get(), here, name)) {
                here.everything_gone = false;
                continue;
            }
            if (is_plain_directory(info)) {
                levels.emplace_back(std::move(entry), entry_path);
                continue;
            }
            if (!delete_by_handle(entry.get(), time))
                here.everything_gone = false;
            continue;
        }
        if (levels.size() == 1)
            return here.everything_gone;
        level done = std::move(here);
        levels.pop_back();
        // A directory that still holds a read-only file stays, and so does
        // every directory above it.
        if (!done.everything_gone || !delete_by_handle(done.handle.get(), time))
            levels.back().everything_gone = false;
    }
}

}  // namespace

input_file::input_file() : std::istream(nullptr) {}

input_file::~input_file() = default;

// The C runtime opens files with sharing that denies nothing; its wide open is
// the only way to reach every name the catalogue can hold.
void input_file::open(const boost::filesystem::path& file, std::ios::openmode mode) {
    std::unique_ptr<std::filebuf> buffer(new std::filebuf);
    if (!buffer->open(file.wstring().c_str(), mode | std::ios::in | std::ios::binary)) {
        setstate(std::ios::failbit);
        return;
    }
    buffer_ = std::move(buffer);
    rdbuf(buffer_.get());
}

void open_for_reading(input_file& stream, const boost::filesystem::path& file,
                      std::ios::openmode mode) {
    stream.open(file, mode);
}

void open_for_reading(std::ifstream& stream, const boost::filesystem::path& file,
                      std::ios::openmode mode) {
    stream.open(file.wstring().c_str(), mode);
}

bool native_handle_traits::free(std::intptr_t h) noexcept {
    return handle_traits::free(as_handle(h));
}

directory_handle open_directory(const std::wstring& path) {
    // Without delete sharing: while it is open, nobody can rename the
    // directory, delete it or put anything else in its place. Every other use
    // of it, the installer's current directory included, is shared.
    unique_handle directory(
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!directory || !GetFileInformationByHandle(directory.get(), &info) ||
        !is_plain_directory(info))
        return directory_handle();
    return directory_handle(as_native(directory.release()), closed, path);
}

bool still_named(const directory_handle& directory) noexcept {
    try {
        BY_HANDLE_FILE_INFORMATION held, named;
        if (!GetFileInformationByHandle(as_handle(directory.native()), &held))
            return false;
        const unique_handle entry(CreateFileW(
            directory.path().c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return entry && GetFileInformationByHandle(entry.get(), &named) && same_file(held, named);
    } catch (...) {
        return false;
    }
}

bool create_directory_in(const directory_handle& root, const std::wstring& item) {
    const parent_of_item parent(root, item);
    return parent.found() && open_relative(parent.handle(), parent.leaf(), FILE_LIST_DIRECTORY,
                                           FILE_CREATE, FILE_DIRECTORY_FILE);
}

output_file create_file_in(const directory_handle& root, const std::wstring& item) {
    const parent_of_item parent(root, item);
    if (!parent.found() || parent.names_a_directory())
        return output_file();
    // The access and sharing the C runtime gives a file opened for writing.
    // The workspace is fresh, so a file is created as new: replacing one costs
    // a truncation, which some file systems answer by writing the whole file
    // out when it is closed.
    unique_handle file = open_relative(parent.handle(), parent.leaf(), GENERIC_WRITE, FILE_CREATE,
                                       FILE_NON_DIRECTORY_FILE);
    // Only an earlier item of the same path can have made it: it is replaced,
    // unless a link or other reparse point now stands there.
    const DWORD error = GetLastError();
    if (!file && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
        file = open_relative(parent.handle(), parent.leaf(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                             FILE_OPEN, FILE_NON_DIRECTORY_FILE);
        BY_HANDLE_FILE_INFORMATION info;
        if (!file || !GetFileInformationByHandle(file.get(), &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !SetEndOfFile(file.get()))
            return output_file();
    }
    return file ? output_file(as_native(file.release())) : output_file();
}

bool output_file::write(const char* data, std::size_t size) noexcept {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(as_handle(native_.get()), data, static_cast<DWORD>(size), &written, nullptr) ||
            written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

std::size_t copy_range(input_file&, std::int64_t, output_file&, std::size_t) noexcept {
    // Windows has no copy between two open files; the caller's read and write
    // carry every chunk.
    return 0;
}

void remove_directory_tree(directory_handle directory) noexcept {
    try {
        if (!directory.is_open())
            return;
        patience time;
        const std::wstring path = long_form(directory.path());
        BY_HANDLE_FILE_INFORMATION own;
        const bool known = GetFileInformationByHandle(as_handle(directory.native()), &own) != 0;
        // The held handle keeps the path naming this directory while its
        // contents go; it allows no deletion, so it is closed before the
        // directory's own, and what then stands at the path must still be it.
        const bool emptied = empty_directory(path, time);
        directory.close();
        if (!emptied || !known)
            return;
        const unique_handle entry = open_entry(path, time);
        BY_HANDLE_FILE_INFORMATION named;
        if (entry && GetFileInformationByHandle(entry.get(), &named) && same_file(own, named))
            delete_by_handle(entry.get(), time);
    } catch (...) {
        // Removal is best effort, also while another failure is on its way.
    }
}

void remove_path(const std::wstring& path) noexcept {
    try {
        patience time;
        const std::wstring entry_path = long_form(path);
        const unique_handle entry = open_entry(entry_path, time);
        BY_HANDLE_FILE_INFORMATION info;
        if (entry && GetFileInformationByHandle(entry.get(), &info) &&
            (!is_plain_directory(info) || empty_directory(entry_path, time)))
            delete_by_handle(entry.get(), time);
    } catch (...) {
    }
}

}  // namespace platform
