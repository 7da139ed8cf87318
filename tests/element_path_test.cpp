#include <stdexcept>

#include <gtest/gtest.h>

#include "main/element_path.h"

TEST(ElementPath, RefusesPathsThatLeaveTheRoot) {
    for (const wchar_t* path : {L"..", L"..\\x", L"a\\..\\..\\x", L"a/../../x", L"\\x", L"/x",
                                L"C:\\x", L"c:x", L"a\\.. \\x", L"a\\...\\x", L". .\\x"}) {
        EXPECT_FALSE(stays_inside_root(path)) << std::wstring(path).size();
        EXPECT_THROW(check_item_path(path), std::invalid_argument);
    }
}

TEST(ElementPath, AcceptsPathsInsideTheRoot) {
    for (const wchar_t* path : {L"", L"a", L"a\\b", L"a..b", L"..a", L"a\\.\\b", L".x", L"1:x",
                                L"dir\\.hidden", L"a\\b..\\c"})
        EXPECT_TRUE(stays_inside_root(path)) << std::wstring(path).size();
}
