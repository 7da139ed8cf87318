#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "main/process.h"
#include "text/windows_command_line.h"

TEST(ComposeCommandLine, TheInstallerSplitsTheDirectoryBackExactly) {
    // What a POSIX directory may hold that would add, join or swallow
    // arguments if written between quotation marks as it is.
    for (const std::wstring directory :
         {L"/plain", L"/dir with \"q\"/x", L"/trailing\\", L"/two\\\\", L"/\\\"mixed\\ \\", L"/"}) {
        const std::vector<std::wstring> argv = split_command_line(compose_command_line(directory));
        ASSERT_GE(argv.size(), 2u);
        EXPECT_EQ(argv[argv.size() - 2], L"/I");
        EXPECT_EQ(argv.back(), directory);
    }
}
