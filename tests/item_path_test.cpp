/*
 * Holds the whole item path rule in one table, each path paired with the verdict judge_item_path
 * must give. The same table also pins the other two entry points: stays_inside_root must be true
 * only for the inside verdict, and check_item_path must accept inside paths and throw for every
 * other verdict. The cases run from odd but harmless names through rooted forms, parent steps
 * hidden by trailing dots and spaces, and device names, to stray colons and NULs.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "main/item_path.h"

namespace {

struct path_case {
    std::wstring path;
    item_path_verdict verdict;
};

// Verdicts are compared as names, so a failing case prints a word rather than an enum value; "?"
// covers any value outside the five listed.
const char* verdict_name(item_path_verdict verdict) {
    switch (verdict) {
    case item_path_verdict::inside: return "inside";
    case item_path_verdict::rooted: return "rooted";
    case item_path_verdict::parent: return "parent";
    case item_path_verdict::device: return "device";
    case item_path_verdict::colon_or_nul: return "colon_or_nul";
    }
    return "?";
}

std::string printable(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path)
        out += c == 0 ? std::string("\\0") : c < 0x80 ? std::string(1, char(c)) : "\\u" + std::to_string(int(c));
    return out;
}

}  // namespace

TEST(ItemPath, OneRuleForWhatStaysInTheWorkspace) {
    using v = item_path_verdict;
    // Paths holding a NUL are built with an explicit length, as in std::wstring(L"a\0b", 3),
    // because a bare literal would end at the NUL.
    const std::vector<path_case> cases = {
        // Inside, however odd.
        {L"", v::inside}, {L"a", v::inside}, {L"a\\b", v::inside}, {L"a..b", v::inside},
        {L"..a", v::inside}, {L"a\\.\\b", v::inside}, {L".x", v::inside}, {L"dir\\.hidden", v::inside},
        {L"a\\b..\\c", v::inside}, {L"console", v::inside}, {L"com10", v::inside}, {L"xnul", v::inside},
        {L"lpt", v::inside}, {L"nul-x", v::inside}, {L"CONOUT", v::inside}, {L"COM\u00B4", v::inside},
        {L"a~1.txt", v::inside},
        // Rooted.
        {L"\\x", v::rooted}, {L"/x", v::rooted}, {L"\\\\server\\share\\x", v::rooted},
        {L"C:\\x", v::rooted}, {L"c:x", v::rooted},
        // Parents, as Windows trims trailing dots and spaces.
        {L"..", v::parent}, {L"..\\x", v::parent}, {L"a\\..\\..\\x", v::parent}, {L"a/../../x", v::parent},
        {L"a\\.. \\x", v::parent}, {L"a\\...\\x", v::parent}, {L". .\\x", v::parent},
        // Devices, whatever follows a dot or a colon, trailing dots and spaces
        // dropped, in any letter case and in any directory.
        {L"NUL", v::device}, {L"a\\con.txt", v::device}, {L"com1 .log\\x", v::device}, {L"Lpt9", v::device},
        {L"CONOUT$", v::device}, {L"conin$.txt", v::device}, {L"aux. .", v::device}, {L"PRN ", v::device},
        {L"NUL:", v::device}, {L"nul:x", v::device}, {L"sub\\nul:", v::device}, {L"NUL::$DATA", v::device},
        {L"COM1:", v::device}, {L"com\u00B9", v::device}, {L"LPT\u00B2.txt", v::device},
        {L"COM\u00B3:x", v::device}, {std::wstring(L"nul\0.txt", 8), v::device},
        // A colon anywhere else (a data stream, "1:" is no drive) or a NUL.
        {L"ab:c", v::colon_or_nul}, {L"setup.exe:$DATA", v::colon_or_nul}, {L"1:x", v::colon_or_nul},
        {L"dir\\file:stream", v::colon_or_nul}, {L"trailing:", v::colon_or_nul},
        {std::wstring(L"a\0b", 3), v::colon_or_nul}, {std::wstring(L"setup.exe\0.txt", 14), v::colon_or_nul},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(printable(c.path));
        EXPECT_STREQ(verdict_name(judge_item_path(c.path)), verdict_name(c.verdict));
        EXPECT_EQ(stays_inside_root(c.path), c.verdict == v::inside);
        if (c.verdict == v::inside) {
            EXPECT_NO_THROW(check_item_path(c.path));
        } else {
            // Every refused verdict must end in the same std::invalid_argument with the one fixed
            // message, whatever the reason was; a path that gets through is reported by
            // ADD_FAILURE, and any other exception type escapes and fails the test.
            try {
                check_item_path(c.path);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "Invalid item path");
            }
        }
    }
}
