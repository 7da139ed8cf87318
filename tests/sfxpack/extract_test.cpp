/*
 * Checks sfxpack's extract command: a round trip of a tree packed with pack, refusals of unusable
 * destinations, and the messages when extraction stops partway. The other containers come from
 * container_builder. Checks compare whole trees or single files before and after.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sfxpack/tool_support.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

// The tree holds an empty file, a file of 65536 + 1 bytes, a non-ASCII name given as UTF-8 bytes
// and an empty directory. All must come back exactly as packed.
TEST(Extract, ReproducesAPackedTreeByteForByte) {
    scratch_dir dir;
    write_file(dir / "tree/setup.exe", "MZ program");
    write_file(dir / "tree/empty", "");
    write_file(dir / "tree/sub/one chunk and one", std::string(65536, 'c') + "d");
    write_file(dir / "tree/sub/deeper/\xE2\x82\xAC.dll", "non-ASCII name");
    fs::create_directories(dir / "tree/sub/void");
    const std::string container = (dir / "container.exe").string();
    // SFXMAIN_PATH is the launcher given to --stub.
    ASSERT_EQ(sfxpack({"pack", "--stub", SFXMAIN_PATH, "-o", container, (dir / "tree").string()}).status, 0);

    // A destination whose parent is missing too is made.
    const program_result result = sfxpack({"extract", container, (dir / "new/out").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    // A successful extract prints nothing on either stream.
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(tree_contents(dir / "new/out"), tree_contents(dir / "tree"));
}

// A non-empty directory or a plain file as destination is refused with status 1. The message
// starts with the path and the reason, and nothing in the scratch directory changes.
TEST(Extract, RefusesADestinationThatIsNotAnEmptyDirectory) {
    scratch_dir dir;
    const std::string container = (dir / "container.exe").string();
    write_file(container, container_builder().file(L"setup.exe", "MZ").build());
    write_file(dir / "full/keep", "mine");
    write_file(dir / "file", "mine");

    for (const auto& [destination, why] : {std::pair<std::string, std::string>{"full", "not empty"},
                                          {"file", "not a directory"}}) {
        SCOPED_TRACE(destination);
        const std::string path = (dir / destination).string();
        const auto before = tree_contents(dir.path());
        const program_result result = sfxpack({"extract", container, path});
        EXPECT_EQ(result.status, 1);
        // rfind at position 0 returns 0 only when err starts with the expected text.
        EXPECT_EQ(result.err.rfind("sfxpack: " + path + ": " + why, 0), 0u) << result.err;
        EXPECT_EQ(tree_contents(dir.path()), before);
    }
}

// The container lists d\f before its directory d, so extraction stops. Standard error has exactly
// two lines: the launcher's message, then the cause naming the item.
TEST(Extract, AFailureGivesTheLaunchersMessageAndWhatCausedIt) {
    scratch_dir dir;
    const std::string container = (dir / "container.exe").string();
    write_file(container, container_builder().file(L"setup.exe", "MZ").file(L"d\\f", "data")
                              .directory(L"d").build());
    const program_result result = sfxpack({"extract", container, (dir / "out").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{"sfxpack: " + container + ": extraction stopped: File write fail",
                                        "sfxpack: " + container + ": d\\f: its directory d is not listed before it"}));
    // What came before the failure stays, as the launcher leaves it.
    EXPECT_EQ(read_file(dir / "out/setup.exe"), "MZ");
}
