// Someone who can write in the tree being packed puts a link to a file only
// the packer can read in place of a listed file of the same size, and takes it
// away again, over and over, while the container is written.

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sfxpack/tool_support.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// Whether the output's temporary file exists: the tree has been listed and the
// container is being written.
bool writing_begun(const fs::path& directory) {
    boost::system::error_code ignored;
    for (fs::directory_iterator it(directory, ignored), end; it != end; it.increment(ignored)) {
        if (it->path().filename().string().compare(0, 8, "out.exe.") == 0)
            return true;
    }
    return false;
}

}  // namespace

TEST(PackRace, ALinkSwappedInForAListedFileIsNeverPackedAsItsTarget) {
    constexpr std::size_t size = 1 << 20;
    scratch_dir dir;
    const fs::path tree = dir / "tree";
    write_file(tree / "setup.exe", "MZ");
    // Files enough that the last one is opened while the swaps go on.
    for (int i = 0; i < 16; ++i)
        write_file(tree / ("data" + std::to_string(10 + i)), std::string(size, 'a'));
    const fs::path victim = tree / "data25";
    const fs::path secret = dir / "secret";
    write_file(secret, std::string(size, 'S'));
    const fs::path original = dir / "original", link = dir / "link", again = dir / "again";
    ASSERT_EQ(::link(victim.c_str(), original.c_str()), 0);

    // Rounds enough to find the fault every time: a pack that opened each file
    // by name packed the secret in 7, 7 and 10 of 20 in three runs.
    constexpr int rounds = 20;
    int swapped_rounds = 0, refused = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(dir / "out.exe");
        std::atomic<bool> pack_done{false};
        int swaps = 0;
        std::thread attacker([&] {
            while (!pack_done && !writing_begun(dir.path()))
                std::this_thread::yield();
            while (!pack_done) {
                // The link in, then the original back, each by one rename.
                if (symlink(secret.c_str(), link.c_str()) != 0 ||
                    std::rename(link.c_str(), victim.c_str()) != 0 ||
                    ::link(original.c_str(), again.c_str()) != 0 ||
                    std::rename(again.c_str(), victim.c_str()) != 0)
                    break;
                ++swaps;
            }
        });
        const program_result result =
            sfxpack({"pack", "--stub", SFXMAIN_PATH, "-o", (dir / "out.exe").string(), tree.string()});
        pack_done = true;
        attacker.join();
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(victim)));
        swapped_rounds += swaps > 0;

        if (result.status == 0) {
            ASSERT_EQ(read_file(dir / "out.exe").find("SSSSSSSS"), std::string::npos)
                << "the link's target was packed";
        } else {
            ++refused;
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err,
                      "sfxpack: " + victim.string() + ": the file was replaced while it was being packed\n");
            EXPECT_FALSE(fs::exists(dir / "out.exe"));
        }
    }
    EXPECT_GT(swapped_rounds, rounds / 2) << "the file was seldom swapped";
    std::printf("swapped in %d of %d rounds; refused in %d\n", swapped_rounds, rounds, refused);
}
