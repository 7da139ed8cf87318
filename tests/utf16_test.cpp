// The one conversion pair between bytes and wide text, and the path library's
// use of it: whatever bytes a name, an argument or a variable holds come back
// exactly.

#include <stdexcept>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "main/utf16.h"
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
