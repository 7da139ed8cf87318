// The user's locale setting never stops a run, whether the system knows it or not.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/pack_tree.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

TEST(UserLocale, RunsUnderAnyLangSetting) {
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    // A file with a non-ASCII UTF-8 name and six bytes of content; the probe must report it as
    // that name followed by 6.
    write_file(dir / "tree/\xc3\xa9t\xc3\xa9.txt", "summer");
    fs::copy_file(PROBE_CHILD_PATH, dir / "tree/setup.exe");
    pack_container(SFXMAIN_PATH, dir / "tree", dir / "launcher");

    // The empty entry runs with no locale variable at all; the others name a UTF-8 locale, a
    // region code and an LC_ALL value the system may or may not have.
    for (const char* lang : {"", "LANG=C.UTF-8", "LANG=xx_YY.UTF-8", "LC_ALL=no_SUCH"}) {
        SCOPED_TRACE(lang);
        std::vector<std::string> environment = {"TMP=" + (dir / "temp").string()};
        if (*lang)
            environment.push_back(lang);
        const program_result result = run_program({(dir / "launcher").string()}, environment);
        EXPECT_EQ(result.status, 0);
        // No message at all, not even a warning about the locale.
        EXPECT_EQ(result.err, "");
        EXPECT_NE(read_file(dir / "temp/probe-report.txt").find("file=\xc3\xa9t\xc3\xa9.txt 6"),
                  std::string::npos);
    }
}
