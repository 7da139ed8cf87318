/*
 * Checks stays_inside_root and check_item_path on Windows-style item paths. Parent steps, rooted
 * and drive forms, names made only of dots and spaces, and reserved device names in any case, with
 * an extension or a trailing space are refused; look-alikes such as 1:x, a..b, console, com10 and
 * lpt are accepted.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "main/element_path.h"

TEST(ElementPath, RefusesPathsThatLeaveTheRoot) {
    for (const wchar_t* path : {L"..", L"..\\x", L"a\\..\\..\\x", L"a/../../x", L"\\x", L"/x",
                                L"C:\\x", L"c:x", L"a\\.. \\x", L"a\\...\\x", L". .\\x",
                                L"NUL", L"a\\con.txt", L"com1 .log\\x", L"Lpt9", L"CONOUT$"}) {
        // The length identifies a failing case.
        EXPECT_FALSE(stays_inside_root(path)) << std::wstring(path).size();
        EXPECT_THROW(check_item_path(path), std::invalid_argument);
    }
}

TEST(ElementPath, AcceptsPathsInsideTheRoot) {
    for (const wchar_t* path : {L"", L"a", L"a\\b", L"a..b", L"..a", L"a\\.\\b", L".x", L"1:x",
                                L"dir\\.hidden", L"a\\b..\\c", L"console", L"com10", L"xnul", L"lpt"})
        EXPECT_TRUE(stays_inside_root(path)) << std::wstring(path).size();
}
