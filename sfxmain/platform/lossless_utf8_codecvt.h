#ifndef SFX_PLATFORM_LOSSLESS_UTF8_CODECVT_H
#define SFX_PLATFORM_LOSSLESS_UTF8_CODECVT_H

// The conversion Boost.Filesystem paths use on POSIX: UTF-8 by the launcher's
// one conversion pair (main/utf16.h), so that a name the disk holds in bytes
// that are not UTF-8 becomes wide text and back without loss, as every
// argument and variable does. Made for whole texts, as the path library hands
// them over: a sequence cut short at the end of the input is carried byte by
// byte, not kept back for more input.

#include <cwchar>
#include <locale>

namespace platform {

class lossless_utf8_codecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit lossless_utf8_codecvt(std::size_t references = 0)
        : std::codecvt<wchar_t, char, std::mbstate_t>(references) {}

protected:
    result do_in(std::mbstate_t& state, const char* from, const char* from_end,
                 const char*& from_next, wchar_t* to, wchar_t* to_end,
                 wchar_t*& to_next) const override;
    result do_out(std::mbstate_t& state, const wchar_t* from, const wchar_t* from_end,
                  const wchar_t*& from_next, char* to, char* to_end,
                  char*& to_next) const override;
    result do_unshift(std::mbstate_t& state, char* to, char* to_end,
                      char*& to_next) const override;
    int do_encoding() const noexcept override { return 0; }
    bool do_always_noconv() const noexcept override { return false; }
    int do_length(std::mbstate_t& state, const char* from, const char* from_end,
                  std::size_t max) const override;
    int do_max_length() const noexcept override { return 4; }
};

}  // namespace platform

#endif
