// Someone who can rename entries in the directory for temporary files moves the
// workspace away while the launcher is still extracting into it and puts a
// link to a directory of theirs in its place, or exchanges it, again and again,
// with a look-alike directory of theirs while the launcher starts the program.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "faults/fault_fixture.h"

namespace fs = boost::filesystem;

namespace {

// A workspace (a real directory, not yet a link) in temp that extraction has
// begun to fill, or "". A workspace swapped before the launcher holds it is
// simply not taken: the launcher makes another.
std::string workspace_in(const fs::path& temp) {
    boost::system::error_code ignored;
    for (fs::directory_iterator it(temp, ignored), end; it != end; it.increment(ignored)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, 3, "sfx") == 0 && fs::is_directory(it->symlink_status()) &&
            fs::exists(it->path() / "many", ignored))
            return name;
    }
    return std::string();
}

// The launcher's workspace in temp, or "": the one directory named like one.
std::string any_workspace_in(const fs::path& temp) {
    boost::system::error_code ignored;
    for (fs::directory_iterator it(temp, ignored), end; it != end; it.increment(ignored)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, 3, "sfx") == 0)
            return name;
    }
    return std::string();
}

}  // namespace

using WorkspaceRace = FaultTest;

TEST_F(WorkspaceRace, AWorkspaceExchangedForALookAlikeNeverHasTheLookAlikesProgramStarted) {
    // The look-alike holds a program of the same name; started, it leaves a mark.
    const fs::path mark = dir / "look-alike-ran";
    const std::string look_alike_program = "#!/bin/sh\n: > '" + mark.string() + "'\n";
    // Items enough that the exchanges are under way before the program starts.
    container_builder builder = with_probe();
    for (int i = 0; i < 300; ++i)
        builder.file(L"item" + std::to_wstring(i), "x");
    write_container(builder.build());

    // Rounds enough to find the fault every time: a launcher that started the
    // program by the workspace's path ran the look-alike's program in 3 to 11
    // of 100, and its own program inside the look-alike in 7 to 15 more.
    constexpr int rounds = 100;
    int exchanged_rounds = 0, own_program_started = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(temp());
        const fs::path look_alike = temp() / "look-alike";
        fs::create_directories(look_alike);
        write_file(look_alike / "setup.exe", look_alike_program);
        fs::permissions(look_alike / "setup.exe", fs::owner_all);

        std::atomic<bool> launcher_done{false};
        int exchanges = 0;
        std::thread attacker([&] {
            std::string name;
            while (!launcher_done && (name = any_workspace_in(temp())).empty())
                std::this_thread::yield();
            while (!launcher_done &&
                   renameat2(AT_FDCWD, (temp() / name).c_str(), AT_FDCWD, look_alike.c_str(),
                             RENAME_EXCHANGE) == 0)
                ++exchanges;
        });
        const launch_outcome outcome = run();
        launcher_done = true;
        attacker.join();

        ASSERT_FALSE(fs::exists(mark)) << "the look-alike's program was started";
        // The launcher starts its own program in its own workspace, or
        // refuses to start any.
        if (outcome.status == 0) {
            EXPECT_FALSE(outcome.report.empty());
            ++own_program_started;
        } else {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.message, internal_error);
        }
        exchanged_rounds += exchanges > 0;
    }
    EXPECT_GT(exchanged_rounds, rounds / 2) << "the workspace was seldom exchanged";
    std::printf("exchanged in %d of %d rounds; own program started in %d\n", exchanged_rounds,
                rounds, own_program_started);
}

TEST_F(WorkspaceRace, AWorkspaceSwappedForALinkMidwayReceivesNothingThroughIt) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // Enough items that the swap lands while extraction is still going.
    container_builder builder = with_probe();
    builder.directory(L"many");
    for (int i = 0; i < 4000; ++i)
        builder.file(L"many\\item" + std::to_wstring(i), "x");
    builder.file(L"last.txt", "the last item");
    write_container(builder.build());

    std::atomic<bool> launcher_done{false};
    std::string swapped, moved;
    bool extraction_still_going = false;
    std::thread attacker([&] {
        while (!launcher_done && swapped.empty()) {
            const std::string name = workspace_in(temp());
            if (name.empty()) {
                std::this_thread::yield();
                continue;
            }
            moved = name + ".moved";
            if (std::rename((temp() / name).c_str(), (temp() / moved).c_str()) != 0 ||
                symlink(outside.c_str(), (temp() / name).c_str()) != 0)
                break;
            swapped = name;
            extraction_still_going = !fs::exists(temp() / moved / "last.txt");
        }
    });
    const launch_outcome outcome = run();
    launcher_done = true;
    attacker.join();

    ASSERT_FALSE(swapped.empty()) << "the workspace was never seen";
    EXPECT_TRUE(extraction_still_going) << "the swap came too late to test anything";
    EXPECT_EQ(tree_of(outside), std::vector<std::string>{}) << "items went through the link";
    // The installer is not started through the link either.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, internal_error);
    EXPECT_TRUE(outcome.report.empty()) << "an installer ran";
    // The launcher's own directory, wherever it went, is emptied; the link
    // is not the launcher's to remove.
    EXPECT_EQ(tree_of(temp() / moved), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_symlink(temp() / swapped));
}
