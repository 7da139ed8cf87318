// What only the Windows build can show: the raw command line a Windows child
// receives, a launcher in the root of a drive, and the shape of the image.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cctype>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/pack_tree.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "wine_runner.h"

namespace fs = boost::filesystem;

namespace {


class WineLauncher : public ::testing::Test {
public:
    wine_runner runner;
    scratch_dir dir;

    void SetUp() override {
        fs::create_directories(dir / "temp");
        fs::create_directories(dir / "tree");
        fs::create_directories(dir / "app");
        fs::copy_file(runner.probe(), dir / "tree/setup.exe");
        pack_container(runner.launcher(), dir / "tree", dir / "app/launcher.exe");
    }
    launch_request request() const { return {dir / "app/launcher.exe", {}, {}, dir / "temp"}; }
};

}  // namespace

TEST_F(WineLauncher, PassesItsCommandLineOnVerbatim) {
    // Quoting, doubled blanks, a tab and backslashes that the C runtime would
    // read differently from how they were typed.
    const std::string application = runner.native(dir / "app/launcher.exe");
    const std::string typed = "\"" + application + "\"  -q\t\"two  words\" a\\\\\"b \"\" end\\";
    const launch_outcome outcome = runner.run_as(request(), application, typed);

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(lines_starting(outcome.report, "cmdline="),
              std::vector<std::string>{typed + " /I \"" + runner.native(dir / "app") + "\""});
}

TEST_F(WineLauncher, InTheRootOfADriveNamesTheRootWithItsBackslash) {
    const wine_drive drive(dir / "app");
    const std::string application = drive.root() + "launcher.exe";
    const launch_outcome outcome = runner.run_as(request(), application, "\"" + application + "\"");

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.workspaces_left.empty());
    EXPECT_EQ(lines_starting(outcome.report, "cmdline="),
              std::vector<std::string>{"\"" + application + "\" /I \"" + drive.root() + "\""});
    // The backslash before the closing quotation mark escapes it for the C
    // runtime: the installer's last argument is R:" and not R:\.
    EXPECT_EQ(lines_starting(outcome.report, "arg="),
              (std::vector<std::string>{application, "/I", drive.root().substr(0, 2) + "\""}));
}

TEST_F(WineLauncher, AConsoleInstallerStartedWithoutAConsoleLeavesNoWorkspace) {
    // Started as Explorer starts it, the launcher has no console; the console
    // installer gets a console host of its own, which still holds the
    // workspace as its current directory for a moment after the installer ends.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const launch_outcome outcome = runner.run_without_console(request());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.message, "");
        EXPECT_FALSE(outcome.report.empty()) << "the installer did not run";
        EXPECT_TRUE(outcome.workspaces_left.empty());
    }
}

TEST_F(WineLauncher, RemovesATreeDeeperThanMaxPath) {
    // 150 levels put some 330 units of path below the drive's root, past
    // MAX_PATH and within what the Unix side below Wine takes.
    launch_request deep = request();
    deep.arguments = {"deep=150"};
    const launch_outcome outcome = runner.run(deep);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_FALSE(outcome.report.empty()) << "the installer did not run";
    EXPECT_TRUE(outcome.workspaces_left.empty());
}

TEST_F(WineLauncher, UnixLinksInTheWorkspaceNeverCostTheirTargets) {
    // Wine shows a Unix symbolic link as what it points to and deletes the
    // target through any handle to it: removal leaves such links where they
    // are, and everything else goes.
    write_file(dir / "outside/file.txt", "theirs");
    write_file(dir / "outside/dir/inner.txt", "theirs too");
    const fs::path release = dir / "release";
    launch_request held = request();
    held.arguments = {"hold=" + runner.native(release)};
    launch_outcome outcome;
    std::thread launcher([&] { outcome = runner.run(held); });
    for (int waited = 0; waited < 6000 && !fs::exists(dir / "temp/probe-report.txt"); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> workspaces = workspaces_in(dir / "temp");
    const fs::path workspace = dir / "temp" / (workspaces.empty() ? "missing" : workspaces.front());
    write_file(workspace / "sub/plain.txt", "the installer's");
    fs::create_symlink(dir / "outside/file.txt", workspace / "file_link");
    fs::create_directory_symlink(dir / "outside/dir", workspace / "dir_link");
    fs::create_directory_symlink(dir / "outside/dir", workspace / "sub/dir_link");
    write_file(release, "");
    launcher.join();

    ASSERT_EQ(workspaces.size(), 1u);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(dir / "outside/file.txt"), "theirs");
    EXPECT_EQ(read_file(dir / "outside/dir/inner.txt"), "theirs too");
    EXPECT_FALSE(fs::exists(workspace / "setup.exe"));
    EXPECT_FALSE(fs::exists(workspace / "sub/plain.txt"));
    EXPECT_TRUE(fs::is_symlink(workspace / "file_link"));
    EXPECT_TRUE(fs::is_symlink(workspace / "dir_link"));
    EXPECT_TRUE(fs::is_symlink(workspace / "sub/dir_link"));
}

TEST_F(WineLauncher, ASubdirectorySwappedForAUnixLinkMidwayReceivesNothingThroughIt) {
    // Items enough that the swap lands while extraction is still going.
    const int items = 2000;
    for (int i = 0; i < items; ++i)
        write_file(dir / "tree/sub" / ("item" + std::to_string(i)), "x");
    pack_container(runner.launcher(), dir / "tree", dir / "app/launcher.exe");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);

    std::atomic<bool> launcher_done{false};
    bool swapped = false, extraction_still_going = false;
    std::thread attacker([&] {
        while (!launcher_done && !swapped) {
            const std::vector<std::string> workspaces = workspaces_in(dir / "temp");
            const fs::path sub = dir / "temp" / (workspaces.empty() ? "missing" : workspaces.front()) / "sub";
            boost::system::error_code ignored;
            if (!fs::exists(sub / "item1", ignored)) {
                std::this_thread::yield();
                continue;
            }
            const fs::path moved = sub.string() + ".moved";
            if (std::rename(sub.c_str(), moved.c_str()) != 0 || symlink(outside.c_str(), sub.c_str()) != 0)
                break;
            swapped = true;
            extraction_still_going = !fs::exists(moved / ("item" + std::to_string(items - 1)));
        }
    });
    const launch_outcome outcome = runner.run(request());
    launcher_done = true;
    attacker.join();

    ASSERT_TRUE(swapped) << "the subdirectory was never seen";
    EXPECT_TRUE(extraction_still_going) << "the swap came too late to test anything";
    EXPECT_TRUE(fs::is_empty(outside)) << "items went through the link";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, "File write fail");
    EXPECT_TRUE(outcome.report.empty()) << "an installer ran";
}

TEST_F(WineLauncher, ExtractsItemPathsLongerThanMaxPath) {
    // Each component is created relative to the one before it, so the
    // length of the whole path never reaches a call.
    std::string deep;
    for (int level = 0; level < 30; ++level)
        deep += "level" + std::to_string(level) + "_abcdef/";
    write_file(dir / "tree" / deep / "data.txt", "deep");
    pack_container(runner.launcher(), dir / "tree", dir / "app/launcher.exe");
    const launch_outcome outcome = runner.run(request());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_FALSE(outcome.report.empty()) << "the installer did not run";
    EXPECT_TRUE(outcome.workspaces_left.empty());
}

TEST(LauncherImage, IsA32BitGuiProgramThatImportsNoWindowingLibrary) {
    const program_result dump = run_program({OBJDUMP_PATH, "-p", SFXMAIN_EXE}, {});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("file format pei-i386"), std::string::npos);
    EXPECT_NE(dump.out.find("(PE32)"), std::string::npos);
    EXPECT_NE(dump.out.find("(Windows GUI)"), std::string::npos);

    // A runtime DLL of the compiler would have to be shipped beside the
    // launcher, which a self-extractor cannot do. USER32 (and the GDI32 and
    // IMM32 it brings) would be loaded at every start for a message box that
    // only a failed run shows; ADVAPI32, for the workspace's access list,
    // brings no window system with it.
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "advapi32.dll"};
    std::istringstream lines(dump.out);
    std::vector<std::string> imported;
    for (std::string line; std::getline(lines, line);) {
        const std::string key = "DLL Name: ";
        const std::size_t at = line.find(key);
        if (at == std::string::npos)
            continue;
        std::string name = line.substr(at + key.size());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        imported.push_back(name);
        EXPECT_TRUE(system.count(name)) << "imports " << name;
    }
    EXPECT_FALSE(imported.empty());
}
