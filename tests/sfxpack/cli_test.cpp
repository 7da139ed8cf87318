/*
 * Runs the sfxpack tool through sfxpack() and checks its exit status and both streams: help and
 * usage errors come from one table, then list's short and long output for containers that
 * container_builder writes into a scratch directory. lines() splits a stream so that one line can
 * be checked.
 */
#include <gtest/gtest.h>

#include "sfxpack/tool_support.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

// Each row gives the arguments, the expected status and the expected first line. Rows with status
// 0 are help; rows with status 2 are usage errors. An empty argument list is an error but still
// prints the pack usage.
TEST(Cli, HelpGoesToStandardOutputAndUsageErrorsExitTwo) {
    struct invocation {
        std::vector<std::string> args;
        int status;
        std::string first_line;  // of standard output for help, of standard error otherwise
    };
    const std::vector<invocation> cases = {
        {{"--help"}, 0, "usage: sfxpack pack [--program PATH] [--allow-no-program] [--execution-level LEVEL] [--icon ICO] [--keep-launcher-resources] [--stub LAUNCHER] -o OUT DIR"},
        {{"pack", "--help"}, 0, "usage: sfxpack pack [--program PATH] [--allow-no-program] [--execution-level LEVEL] [--icon ICO] [--keep-launcher-resources] [--stub LAUNCHER] -o OUT DIR"},
        {{"list", "-h"}, 0, "usage: sfxpack list [-l] FILE"},
        {{"verify", "--help"}, 0, "usage: sfxpack verify [--allow-no-program] FILE"},
        {{"help", "extract"}, 0, "usage: sfxpack extract FILE DIR"},
        {{}, 2, "usage: sfxpack pack [--program PATH] [--allow-no-program] [--execution-level LEVEL] [--icon ICO] [--keep-launcher-resources] [--stub LAUNCHER] -o OUT DIR"},
        {{"unpack", "x"}, 2, "sfxpack: unknown command 'unpack'"},
        {{"pack", "--stub", "s", "tree"}, 2, "sfxpack: pack: missing -o/--output"},
        {{"pack", "--stub", "s", "-o", "a", "-o", "b", "tree"}, 2, "sfxpack: pack: -o is given twice"},
        {{"list", "--long=yes", "f"}, 2, "sfxpack: list: --long takes no value"},
        {{"verify", "--quick", "f"}, 2, "sfxpack: verify: unknown option --quick"},
        {{"extract", "f"}, 2, "sfxpack: extract: missing DIR"},
        {{"extract", "f", "d", "e"}, 2, "sfxpack: extract: unexpected argument 'e'"},
    };
    for (const invocation& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += arg + " ";
        // The trace joins the arguments with spaces, so a failing row names its own invocation.
        SCOPED_TRACE(shown);
        const program_result result = sfxpack(c.args);
        EXPECT_EQ(result.status, c.status);
        // The status picks the stream to read: help must go to standard output and errors to
        // standard error.
        const std::string& stream = c.status == 0 ? result.out : result.err;
        EXPECT_EQ(lines(stream).at(0), c.first_line);
        // The other stream must stay empty, so help prints no error and an error prints nothing to
        // standard output.
        EXPECT_EQ(c.status == 0 ? result.err : result.out, "");
    }
}

// The long form shows that the 100-byte tail does not shift anything. bin is a directory of size 0
// at offset 100. setup.exe holds MZ from offset 100, and a b.txt follows at 100 + 2 = 102 with
// three bytes.
TEST(Cli, ListGivesPathsAndLongGivesKindOffsetAndSize) {
    scratch_dir dir;
    const std::string file = (dir / "container.exe").string();
    // Behind the trailer lies a tail, as after signing.
    write_file(file, container_builder().directory(L"bin").file(L"bin\\setup.exe", "MZ")
                         .file(L"a b.txt", "abc").build(std::string(100, '\0')));
    EXPECT_EQ(sfxpack({"list", file}).out, "bin\nbin\\setup.exe\na b.txt\n");
    EXPECT_EQ(sfxpack({"list", "--long", file}).out,
              "d 100 0 bin\nf 100 2 bin\\setup.exe\nf 102 3 a b.txt\n");
}

TEST(Cli, ListEscapesWhatATerminalWouldObeyOrReorder) {
    scratch_dir dir;
    const std::string file = (dir / "container.exe").string();
    // ESC, the C1 CSI (which clears the screen as ESC [ does), a right-to-left
    // override and a first-strong isolate.
    write_file(file, container_builder().file(L"setup.exe", "MZ").file(L"a\x1b[2Jb", "x")
                         .file(L"c\u009B2Jd", "x").file(L"e\u202Efdp.exe", "x").file(L"g\u2068h", "x").build());
    EXPECT_EQ(sfxpack({"list", file}).out,
              "setup.exe\na\\x1B[2Jb\nc\\u009B2Jd\ne\\u202Efdp.exe\ng\\u2068h\n");
}
