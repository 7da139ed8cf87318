// Someone who can rename entries in the directory for temporary files moves the
// workspace away while the launcher is still extracting into it and puts a
// link to a directory of theirs in its place.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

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

}  // namespace

using WorkspaceRace = FaultTest;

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
