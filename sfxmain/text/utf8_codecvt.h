#ifndef SFX_TEXT_UTF8_CODECVT_H
#define SFX_TEXT_UTF8_CODECVT_H

// The conversion Boost.Filesystem paths use for narrow names: UTF-8 by the one
// conversion pair (text/utf8.h), whatever the user's locale says.
//
// Carried, bytes that are not UTF-8 become wide text and back without loss, as
// every argument and variable does: what the POSIX launcher needs, whose disk
// holds names in bytes. Refused, such bytes (and wide text with a lone
// surrogate) fail the conversion: what the tool needs on Windows, whose names
// are UTF-16 on the disk and UTF-8 in the tool's text.
//
// Made for whole texts, as the path library hands them over: a sequence cut
// short at the end of the input is not kept back for more input.

#include <cwchar>
#include <locale>

class utf8_codecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    enum class bytes_not_utf8 { carried, refused };

    explicit utf8_codecvt(bytes_not_utf8 policy, std::size_t references = 0)
        : std::codecvt<wchar_t, char, std::mbstate_t>(references), policy_(policy) {}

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

private:
    // The next character at [from, end), false when the policy refuses it.
    bool decode(const char* from, const char* end, char32_t& c, std::size_t& taken) const;

    bytes_not_utf8 policy_;
};

#endif
