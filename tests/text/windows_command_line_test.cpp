#include <gtest/gtest.h>

#include "text/windows_command_line.h"

TEST(WindowsCommandLine, JoinedArgumentsSplitBackExactly) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"prog"},
        {L"/path with space/prog", L"-q"},
        {L"prog", L"", L"two words", L"tab\there"},
        {L"prog", L"say \"hi\"", L"\"", L"trailing\\", L"back\\\\slashes\\\"quote"},
        {L"prog", L"C:\\dir\\", L"a\\b", L"\\\\server\\share"},
        // A POSIX program path may hold what no Windows path can.
        {L"/d/with \"quote\" and trailing\\/prog\\", L"x"},
        {L"/d/q\"/p", L"\"", L"y"},
        {L"\"", L"x"},
        {L"", L"x"},
    };
    for (const auto& arguments : cases)
        EXPECT_EQ(split_command_line(join_command_line(arguments)), arguments);
}

TEST(WindowsCommandLine, SplitsAsTheCRuntimeDoes) {
    struct row { std::wstring line; std::vector<std::wstring> argv; };
    const std::vector<row> rows = {
        {L"\"C:\\Program Files\\a.exe\" x", {L"C:\\Program Files\\a.exe", L"x"}},
        {L"a\\\"b c", {L"a\\b c"}},  // no escapes in the program token
        {L"p a\\\\\"b c\" d", {L"p", L"a\\b c", L"d"}},
        {L"p \"a\"\"b\"", {L"p", L"a\"b"}},
        {L"p  /I \"C:\\\"", {L"p", L"/I", L"C:\""}},
        // The C runtime reads a doubled quotation mark in a quoted program
        // token as nothing; here it is the mark a POSIX path held.
        {L"\"/a\"\"b c\" x", {L"/a\"b c", L"x"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(split_command_line(r.line), r.argv) << std::string(r.line.begin(), r.line.end());
}
