#include "tool_system.h"

#include <cstdlib>
#include <cwchar>
#include <locale>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <boost/system/error_code.hpp>

#include "main/utf16.h"
#include "platform/platform.h"
#include "platform/windows_command_line.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace tool_system {

namespace {

std::string system_reason() {
    return boost::system::error_code(static_cast<int>(GetLastError()), boost::system::system_category())
        .message();
}

// UTF-8 <-> UTF-16 for Boost.Filesystem's narrow paths. Boost's own UTF-8
// facet takes each wchar_t for a whole character, which breaks names beyond
// the Basic Multilingual Plane into surrogates; this one pairs them.
class utf8_utf16_facet : public std::codecvt<wchar_t, char, std::mbstate_t> {
protected:
    result do_out(std::mbstate_t&, const wchar_t* from, const wchar_t* from_end,
                  const wchar_t*& from_next, char* to, char* to_end, char*& to_next) const override {
        result outcome = ok;
        while (from < from_end) {
            char32_t c = static_cast<char16_t>(*from);
            int units = 1;
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (from + 1 == from_end) {
                    outcome = partial;
                    break;
                }
                const char32_t low = static_cast<char16_t>(from[1]);
                if (low < 0xDC00 || low > 0xDFFF) {
                    outcome = error;
                    break;
                }
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                units = 2;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                outcome = error;
                break;
            }
            const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            if (to_end - to < bytes) {
                outcome = partial;
                break;
            }
            if (bytes == 1) {
                *to++ = static_cast<char>(c);
            } else {
                static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
                *to++ = static_cast<char>(lead[bytes] | (c >> (6 * (bytes - 1))));
                for (int i = bytes - 2; i >= 0; --i)
                    *to++ = static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
            }
            from += units;
        }
        from_next = from;
        to_next = to;
        return outcome;
    }

    result do_in(std::mbstate_t&, const char* from, const char* from_end, const char*& from_next,
                 wchar_t* to, wchar_t* to_end, wchar_t*& to_next) const override {
        result outcome = ok;
        while (from < from_end) {
            const unsigned char lead = static_cast<unsigned char>(*from);
            const int bytes = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4
                            : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
            if (bytes == 0) {
                outcome = error;
                break;
            }
            if (from_end - from < bytes) {
                outcome = partial;
                break;
            }
            char32_t c = bytes == 1 ? lead : lead & (0x7F >> bytes);
            bool valid = true;
            for (int i = 1; i < bytes; ++i) {
                const unsigned char next = static_cast<unsigned char>(from[i]);
                valid = valid && (next & 0xC0) == 0x80;
                c = c << 6 | (next & 0x3F);
            }
            static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (!valid || c < least[bytes] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                outcome = error;
                break;
            }
            const int units = c >= 0x10000 ? 2 : 1;
            if (to_end - to < units) {
                outcome = partial;
                break;
            }
            if (units == 2) {
                *to++ = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
                *to++ = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                *to++ = static_cast<wchar_t>(c);
            }
            from += bytes;
        }
        from_next = from;
        to_next = to;
        return outcome;
    }

    result do_unshift(std::mbstate_t&, char* to, char*, char*& to_next) const override {
        to_next = to;
        return noconv;
    }
    int do_encoding() const noexcept override { return 0; }
    bool do_always_noconv() const noexcept override { return false; }
    int do_max_length() const noexcept override { return 4; }
    int do_length(std::mbstate_t&, const char* from, const char* from_end,
                  std::size_t max) const override {
        const char* p = from;
        for (std::size_t units = 0; p < from_end && units < max; ++units) {
            const unsigned char lead = static_cast<unsigned char>(*p);
            p += lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
        return static_cast<int>((p > from_end ? from_end : p) - from);
    }
};

UINT console_code_page = 0;

void restore_console_code_page() { SetConsoleOutputCP(console_code_page); }

}  // namespace

std::vector<std::string> utf8_arguments(int, char**) {
    fs::path::imbue(std::locale(std::locale::classic(), new utf8_utf16_facet));
    // Output is the same bytes as on other systems: UTF-8, lines ending in a
    // line feed. A console shows UTF-8 for as long as the tool runs.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    console_code_page = GetConsoleOutputCP();
    if (console_code_page != 0 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_console_code_page);

    const std::vector<std::wstring> wide = split_command_line(platform::command_line());
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < wide.size(); ++i)
        arguments.push_back(to_utf8(wide[i]));
    return arguments;
}

bool error_stream_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

}  // namespace

pending_output::pending_output(const fs::path& final_name) : final_name_(final_name) {
    // A name nothing holds yet: CREATE_NEW fails rather than reuse one.
    static unsigned counter = 0;
    for (int attempt = 0;; ++attempt) {
        wchar_t suffix[40];
        std::swprintf(suffix, 40, L".%lx-%x", static_cast<unsigned long>(GetCurrentProcessId()),
                      ++counter);
        name_ = final_name.wstring() + suffix;
        const HANDLE h = CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = from_handle(h);
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            throw tool_error(final_name.string(), system_reason());
    }
}

pending_output::~pending_output() {
    if (as_handle(handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(as_handle(handle_));
    if (!committed_)
        DeleteFileW(name_.c_str());
}

void pending_output::write(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), data, chunk, &written, nullptr) || written == 0)
            throw tool_error(final_name_.string(), system_reason());
        data += written;
        size -= written;
    }
}

void pending_output::overwrite(std::uint64_t offset, const char* data, std::size_t size) {
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), data, chunk, &written, &at) || written == 0)
            throw tool_error(final_name_.string(), system_reason());
        data += written;
        size -= written;
        offset += written;
    }
    // A write at an offset moves the file pointer; later writes append.
    LARGE_INTEGER none = {};
    if (!SetFilePointerEx(as_handle(handle_), none, nullptr, FILE_END))
        throw tool_error(final_name_.string(), system_reason());
}

void pending_output::commit(unsigned) {
    const HANDLE h = as_handle(handle_);
    handle_ = from_handle(INVALID_HANDLE_VALUE);
    if (!FlushFileBuffers(h)) {
        const std::string reason = system_reason();
        CloseHandle(h);
        throw tool_error(final_name_.string(), reason);
    }
    if (!CloseHandle(h))
        throw tool_error(final_name_.string(), system_reason());
    if (!MoveFileExW(name_.c_str(), final_name_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw tool_error(final_name_.string(), system_reason());
    committed_ = true;
}

input_file::input_file(const fs::path& name) : name_(name) {
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw tool_error(name.string(), system_reason());
    handle_ = from_handle(h);
}

input_file::~input_file() { CloseHandle(as_handle(handle_)); }

std::size_t input_file::read(char* buffer, std::size_t size) {
    DWORD done = 0;
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!ReadFile(as_handle(handle_), buffer, chunk, &done, nullptr))
        throw tool_error(name_.string(), system_reason());
    return done;
}

}  // namespace tool_system
