// The one conversion pair between bytes and wide text, and the path library's
// use of it: whatever bytes a name, an argument or a variable holds come back
// exactly, unless the conversion is told to refuse what is not UTF-8.

#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "text/utf8.h"
#include "text/utf8_codecvt.h"
#include "platform/platform.h"

namespace {

struct byte_case {
    const char* what;
    std::string bytes;
    std::wstring wide;
};

const std::vector<byte_case> byte_cases = {
    {"UTF-8 throughout", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"a\u00e9\u20ac\U0001F600"},
    {"a byte no sequence begins with", "a\xff" "b", L"a\xdcff" L"b"},
    {"a lone continuation byte", "\x80", L"\xdc80"},
    {"a sequence cut short at the end", "x\xe2\x82", L"x\xdce2\xdc82"},
    {"a sequence cut short by ASCII", "\xe2\x82/", L"\xdce2\xdc82/"},
    {"an overlong slash", "\xc0\xaf", L"\xdcc0\xdcaf"},
    {"an encoded surrogate", "\xed\xb2\x80", L"\xdced\xdcb2\xdc80"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", L"\xdcf4\xdc90\xdc80\xdc80"},
    {"Latin-1 text", "caf\xe9", L"caf\xdce9"},
};

using policy = utf8_codecvt::bytes_not_utf8;

// Converts a whole text through the facet, as the path library does; false when
// the facet does not convert all of it.
bool bytes_to_wide(policy p, const std::string& bytes, std::wstring& wide) {
    const utf8_codecvt facet(p, 1);
    std::mbstate_t state{};
    std::vector<wchar_t> out(bytes.size() + 1);
    const char* from_next = nullptr;
    wchar_t* to_next = nullptr;
    const auto result = facet.in(state, bytes.data(), bytes.data() + bytes.size(), from_next,
                                 out.data(), out.data() + out.size(), to_next);
    wide.assign(out.data(), to_next);
    return result == std::codecvt_base::ok && from_next == bytes.data() + bytes.size();
}

bool wide_to_bytes(policy p, const std::wstring& wide, std::string& bytes) {
    const utf8_codecvt facet(p, 1);
    std::mbstate_t state{};
    std::vector<char> out(4 * wide.size() + 1);
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    const auto result = facet.out(state, wide.data(), wide.data() + wide.size(), from_next,
                                  out.data(), out.data() + out.size(), to_next);
    bytes.assign(out.data(), to_next);
    return result == std::codecvt_base::ok && from_next == wide.data() + wide.size();
}

}  // namespace

TEST(Utf8Pair, CarriesEveryByteAndGivesItBack) {
    for (const byte_case& c : byte_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(from_utf8(c.bytes), c.wide);
        EXPECT_EQ(to_utf8(from_utf8(c.bytes)), c.bytes);
        EXPECT_EQ(is_utf8(c.bytes), c.bytes == byte_cases.front().bytes);
    }
}

TEST(Utf8Pair, RefusesSurrogatesThatStandForNoByte) {
    // U+DC80..U+DCFF are the carried bytes; other lone surrogates can come only
    // from a catalogue, and no bytes stand for them.
    for (const wchar_t c : {L'\xd800', L'\xdbff', L'\xdc7f', L'\xdd00', L'\xdfff'})
        EXPECT_THROW(to_utf8(std::wstring(1, c)), std::range_error) << std::hex << int(c);
}

TEST(Utf8Pair, PathsConvertTheSameWay) {
    platform::own_module_path();  // the platform, and with it its path conversion, is in use
    for (const byte_case& c : byte_cases) {
        SCOPED_TRACE(c.what);
        const boost::filesystem::path native("/tmp/" + c.bytes);
        EXPECT_EQ(native.wstring(), L"/tmp/" + c.wide);
        EXPECT_EQ(boost::filesystem::path(native.wstring()).string(), native.string());
    }
    EXPECT_THROW(boost::filesystem::path(std::wstring(L"/\xd800")).string(), std::exception);
}

TEST(Utf8Codecvt, CarriesOrRefusesWhatIsNotUtf8AsItIsTold) {
    for (const byte_case& c : byte_cases) {
        SCOPED_TRACE(c.what);
        const bool utf8 = c.bytes == byte_cases.front().bytes;
        std::wstring wide;
        std::string bytes;
        EXPECT_TRUE(bytes_to_wide(policy::carried, c.bytes, wide));
        EXPECT_EQ(wide, c.wide);
        EXPECT_TRUE(wide_to_bytes(policy::carried, c.wide, bytes));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bytes_to_wide(policy::refused, c.bytes, wide), utf8);
        EXPECT_EQ(wide_to_bytes(policy::refused, c.wide, bytes), utf8);
    }
    std::string bytes;
    for (const policy p : {policy::carried, policy::refused})
        EXPECT_FALSE(wide_to_bytes(p, L"a\xd800", bytes));
}
