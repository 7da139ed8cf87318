#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "main/process.h"
#include "platform/windows_command_line.h"

TEST(WindowsCommandLine, JoinedArgumentsSplitBackExactly) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"prog"},
        {L"/path with space/prog", L"-q"},
        {L"prog", L"", L"two words", L"tab\there"},
        {L"prog", L"say \"hi\"", L"\"", L"trailing\\", L"back\\\\slashes\\\"quote"},
        {L"prog", L"C:\\dir\\", L"a\\b", L"\\\\server\\share"},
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
    };
    for (const row& r : rows)
        EXPECT_EQ(split_command_line(r.line), r.argv) << std::string(r.line.begin(), r.line.end());
}

TEST(ComposeCommandLine, AppendsTheQuotedDirectoryUnescaped) {
    const std::wstring line = compose_command_line(boost::filesystem::path(L"/dir with \"q\"/x"));
    const std::wstring tail = L" /I \"/dir with \"q\"/x\"";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}
