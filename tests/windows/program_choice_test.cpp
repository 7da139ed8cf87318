// The program a container starts, under Wine with real NSIS installers: the
// one pack chose from a tree that holds several.

#include <cstdlib>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "wine_runner.h"

namespace fs = boost::filesystem;

namespace {

// Tools see only PATH (the caller's, or /usr/bin:/bin when it is unset) and a fixed HOME, so the
// rest of the caller's environment cannot change their output.
std::vector<std::string> tool_environment() {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=/root"};
}

// A silent NSIS installer that writes its name to the report the runner reads.
void make_installer(const fs::path& work, const std::string& name, const fs::path& destination) {
    // Every installer shares one work directory and is told apart only by its own .nsi and .exe
    // names. Each installer writes "installer=<name>" to $TEMP\probe-report.txt, opened with "w"
    // so any earlier content is replaced, which lets the report name exactly the program that ran.
    fs::create_directories(work);
    write_file(work / (name + ".nsi"), "Unicode true\n"
                                       "Name \"" + name + "\"\n"
                                       "OutFile \"" + name + ".exe\"\n"
                                       "RequestExecutionLevel user\n"
                                       "SilentInstall silent\n"
                                       "Section\n"
                                       "  FileOpen $0 \"$TEMP\\probe-report.txt\" w\n"
                                       "  FileWrite $0 \"installer=" + name + "$\\n\"\n"
                                       "  FileClose $0\n"
                                       "SectionEnd\n");
    const program_result made =
        run_program({MAKENSIS_PATH, "-V2", name + ".nsi"}, tool_environment(), work.string());
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    fs::create_directories(destination.parent_path());
    // Each destination is a distinct path in the tree, so no copy meets an existing file.
    fs::copy_file(work / (name + ".exe"), destination);
}

}  // namespace

TEST(ProgramChoice, TheDefaultStartsSetupAndProgramStartsAnother) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    // The tree that used to start the redistributable: it comes first in
    // UTF-16 order of the whole paths ("redist\..." before "setup.exe").
    make_installer(dir / "nsis", "setup", dir / "tree/setup.exe");
    make_installer(dir / "nsis", "vc_redist", dir / "tree/redist/vc_redist.x86.exe");
    make_installer(dir / "nsis", "Uninstall", dir / "tree/Uninstall.exe");

    struct choice {
        const char* name;
        std::vector<std::string> options;
        std::string started;
    };
    // With no option, the tool must choose setup.exe even though the redistributable's path sorts
    // first. --program takes a '/'-separated path relative to the tree.
    const std::vector<choice> cases = {
        {"by default", {}, "setup"},
        {"--program", {"--program", "redist/vc_redist.x86.exe"}, "vc_redist"},
    };
    for (const choice& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path container = dir / "container.exe";
        // Extra options go between the fixed arguments and the tree, which is always last; the
        // same container path is overwritten on each case.
        std::vector<std::string> args = {SFXPACK_PATH, "pack", "--stub", SFXMAIN_EXE, "-o", container.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((dir / "tree").string());
        const program_result packed = run_program(args, tool_environment());
        ASSERT_EQ(packed.status, 0) << packed.err;

        // Removing the report first keeps a report left by the previous case from satisfying this
        // one.
        fs::remove(dir / "temp/probe-report.txt");
        const launch_outcome outcome = runner.run({container, {"/S"}, {}, dir / "temp"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.message, "");
        // Exactly one installer= line is allowed, so a second program starting as well would fail
        // the case.
        EXPECT_EQ(lines_starting(outcome.report, "installer="), std::vector<std::string>{c.started});
    }
}
