/*
 * Tests temp_dir, platform::temp_name and remove_tree with TMP pointed at a scratch directory, so
 * every workspace lands where the test can inspect it. The fixture's environment_guard restores
 * TMP at teardown; members are destroyed in reverse order, so TMP is restored before the scratch
 * directory goes. A workspace_names subclass lets one test make every creation fail. The last test
 * races a thread that swaps workspace subdirectories for links against removal.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "main/temp_dir.h"
#include "platform/platform.h"
#include "support/environment_guard.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

std::wstring wide(const fs::path& p) { return p.wstring(); }

// Reads the digits after the last occurrence of prefix: L"/t/skip42" with L"skip" gives 42.
// std::stoul throws if no digits follow.
unsigned long number_at_end(const std::wstring& name, const std::wstring& prefix) {
    return std::stoul(name.substr(name.rfind(prefix) + prefix.size()));
}

// Every creation fails; the names tried are recorded.
class refusing_names : public workspace_names {
public:
    bool create_directory(const std::wstring& path) const override {
        tried.push_back(path);
        return false;
    }
    // Mutable because create_directory is const, yet it must record each path.
    mutable std::vector<std::wstring> tried;
};

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("TMP", dir.path().string());
    }
    scratch_dir dir;
    environment_guard env;
};

}  // namespace

TEST_F(TempDir, CreatesAPrivateDirectoryUnderTmpAndRemovesIt) {
    std::wstring path;
    {
        temp_dir workspace(L"sfxtemp");
        path = workspace.path();
        EXPECT_EQ(fs::path(path).parent_path(), dir.path());
        struct stat info;
        ASSERT_EQ(stat(fs::path(path).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempDir, SkipsNamesAlreadyTakenByAFileOrALink) {
    const std::wstring base = wide(dir.path()) + L"/";
    // Names are expected to count up by one from the last one handed out. n + 1 is a regular file
    // and n + 2 a dangling link, both taken, so the next name must end in n + 3.
    const unsigned long n = number_at_end(platform::temp_name(base, L"skip"), L"skip");
    write_file(dir / ("skip" + std::to_string(n + 1)), "a file");
    ASSERT_EQ(symlink("/nonexistent", (dir / ("skip" + std::to_string(n + 2))).c_str()), 0);
    EXPECT_EQ(platform::temp_name(base, L"skip"), base + L"skip" + std::to_wstring(n + 3));
}

TEST_F(TempDir, GivesUpAfter101FailedAttempts) {
    refusing_names names;
    try {
        temp_dir workspace(L"sfxtemp", names);
        FAIL() << "created";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to create temporary directory.");
    }
    // Exactly 101 attempts, each with a larger number than the one before, so no name is tried
    // twice.
    ASSERT_EQ(names.tried.size(), 101u);
    for (std::size_t i = 1; i < names.tried.size(); ++i) {
        EXPECT_GT(number_at_end(names.tried[i], L"sfxtemp"),
                  number_at_end(names.tried[i - 1], L"sfxtemp"));
    }
}

TEST_F(TempDir, UnderAFileEveryAttemptFailsAtOnce) {
    // A name under a file cannot be checked ("not a directory"); that is no
    // sign of a name in use, so each attempt tries one name, and the creation
    // says what is wrong instead of billions of names being skipped.
    write_file(dir / "a-file", "x");
    env.set("TMP", (dir / "a-file").string());
    try {
        temp_dir workspace(L"sfxtemp");
        FAIL() << "created";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to create temporary directory.");
    }
    // Even under a file, the name stays in TMP's directory instead of falling back to another one.
    const std::wstring name = platform::temp_name(wide(dir / "a-file") + L"/", L"f");
    EXPECT_EQ(fs::path(name).parent_path(), dir / "a-file");
}

TEST_F(TempDir, WithoutAnExistingDirectoryFallsBackToTmpNeverTheRoot) {
    env.set("TMP", (dir / "missing").string());
    const std::wstring name = platform::temp_name(wide(dir / "missing") + L"/", L"fallback");
    EXPECT_EQ(fs::path(name).parent_path(), fs::path("/tmp"));
}

TEST_F(TempDir, KeepsTheTreeWithoutCleanup) {
    std::wstring path;
    {
        temp_dir workspace(L"sfxtemp");
        // With cleanup off, the destructor leaves the tree; the scratch directory removes it
        // later, since it lies under TMP.
        workspace.cleanup = false;
        path = workspace.path();
        write_file(fs::path(path) / "kept", "x");
    }
    EXPECT_TRUE(fs::exists(fs::path(path) / "kept"));
}

TEST_F(TempDir, ToleratesAWorkspaceRemovedByOthers) {
    temp_dir workspace(L"sfxtemp");
    // The destructor must cope with a workspace that no longer exists; the test passes if nothing
    // throws or crashes.
    fs::remove(workspace.path());
}

TEST(RemoveTree, RemovesANestedTreeButNeverFollowsLinks) {
    scratch_dir dir;
    write_file(dir / "outside/precious", "keep me");
    write_file(dir / "tree/a/b/c/file", "x");
    write_file(dir / "tree/a/file", "y");
    // One link to a directory and one to a file, both pointing outside the tree. Removal must drop
    // the links themselves and keep outside/precious.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tree/a/link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside/precious").c_str(), (dir / "tree/filelink").c_str()), 0);

    remove_tree(dir / "tree");

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(read_file(dir / "outside/precious"), "keep me");
}

TEST(RemoveTree, LeavesAReadOnlyFileAndTheDirectoriesAboveIt) {
    scratch_dir dir;
    write_file(dir / "tree/sub/readonly", "r");
    write_file(dir / "tree/sub/other", "o");
    write_file(dir / "tree/gone/file", "g");
    // The expectations below say that remove_tree leaves a file without write permission and keeps
    // sub, which is then not empty, yet removes other and all of gone.
    chmod((dir / "tree/sub/readonly").c_str(), 0444);

    // What it cannot remove it leaves: it never throws, which its type says.
    const fs::path tree = dir / "tree";
    static_assert(noexcept(remove_tree(tree)));
    remove_tree(tree);

    EXPECT_TRUE(fs::exists(dir / "tree/sub/readonly"));
    EXPECT_FALSE(fs::exists(dir / "tree/sub/other"));
    EXPECT_FALSE(fs::exists(dir / "tree/gone"));
}

TEST_F(TempDir, SubdirectoriesSwappedForLinksDuringRemovalDeleteNothingOutside) {
    // Another process swaps each workspace subdirectory for a link to a
    // directory of its own, over and over, while the workspace is removed.
    constexpr int outside_files = 2000, subdirectories = 50, files_each = 40;
    const fs::path outside = dir / "outside";
    // Named as the workspace's own files are, so that a path rebuilt through
    // a link finds something to delete.
    for (int i = 0; i < outside_files; ++i)
        write_file(outside / ("f" + std::to_string(i)), "k");

    // Five rounds give the race more chances to hit.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> removed{false};
        fs::path workspace;
        std::thread swapper;
        {
            temp_dir removed_by_destructor(L"race");
            // workspace lives outside this block, so the swapper can still read it after the
            // temp_dir is destroyed.
            workspace = removed_by_destructor.path();
            for (int d = 0; d < subdirectories; ++d) {
                for (int f = 0; f < files_each; ++f)
                    write_file(workspace / ("s" + std::to_string(d)) / ("f" + std::to_string(f)), "w");
            }
            // Every subdirectory turns into a link and back, over and over,
            // so that what removal found at a name may have changed by its
            // next step there.
            swapper = std::thread([&] {
                auto sub = [&](int d) { return workspace / ("s" + std::to_string(d)); };
                auto aside = [&](int d) { return workspace / ("aside" + std::to_string(d)); };
                // Runs until the workspace destructor at the end of the enclosing block has
                // returned, so the whole removal happens while swapping goes on.
                while (!removed) {
                    for (int d = 0; d < subdirectories; ++d) {
                        // Only a subdirectory that could be moved aside is replaced by a link to
                        // outside.
                        if (std::rename(sub(d).c_str(), aside(d).c_str()) == 0)
                            (void)!symlink(outside.c_str(), sub(d).c_str());
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    // The links are removed and the originals put back, so removal also meets real
                    // directories between swaps.
                    for (int d = 0; d < subdirectories; ++d) {
                        if (fs::is_symlink(sub(d)))
                            unlink(sub(d).c_str());
                        std::rename(aside(d).c_str(), sub(d).c_str());
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        }
        // Set only after the block, that is, after removal has finished.
        removed = true;
        swapper.join();
        int left = 0;
        for (fs::directory_iterator it(outside), end; it != end; ++it)
            ++left;
        // Every outside file must survive.
        EXPECT_EQ(left, outside_files);
        // Whatever the race left in the workspace is cleared before the next round.
        fs::remove_all(workspace);
    }
}
