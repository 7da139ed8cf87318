/*
 * Tests SFXContainer::extract_all on containers made in two ways: pack_container over a real tree,
 * or container_builder from hand-made elements of path, offset, kind and size. Items are extracted
 * in catalogue order and earlier ones stay when a later one fails. A bad root or item path raises
 * std::invalid_argument, and a failed directory creation, write or read raises SFXError, each with
 * a fixed message. Several cases plant symbolic links and check that nothing is created or written
 * through one.
 */
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/pack_tree.h"
#include "main/container.h"
#include "main/sfx_error.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

std::unique_ptr<SFXContainer> load(const scratch_dir& dir, const container_builder& builder) {
    // The builder's bytes become the file dir/container, which is then opened as the container.
    write_file(dir / "container", builder.build());
    return std::make_unique<SFXContainer>(dir / "container");
}

// Extracts and returns the message of the failure, or "" when all went well.
template <class Failure>
std::string extraction_failure(SFXContainer& container, const fs::path& root) {
    // Only Failure is caught; an exception of another type escapes and fails the test.
    try {
        container.extract_all(root);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

}  // namespace

TEST(Extraction, ReproducesAPackedTreeByteForByte) {
    // The same file system lets the system copy the data itself; from another
    // one (a launcher on disk, TMP in memory) it is read and written.
    scratch_dir dir;
    // Sizes of 0, 65536 and 65537 bytes cover an empty file, exactly one chunk, and one chunk plus
    // a byte.
    const std::string chunk(65536, 'c'), chunk_and_one = std::string(65536, 'd') + "e";
    write_file(dir / "tree/empty", "");
    write_file(dir / "tree/sub/one_chunk", chunk);
    write_file(dir / "tree/sub/deeper/two_chunks", chunk_and_one);
    pack_container(SFXMAIN_PATH, dir / "tree", dir / "out");
    ASSERT_TRUE(fs::is_directory("/dev/shm"));
    // The copy is named after the scratch directory and removed at the end of the test.
    const fs::path in_memory = fs::path("/dev/shm") / dir.path().filename();
    write_file(in_memory, read_file(dir / "out"));

    for (const fs::path& packed : {dir / "out", in_memory}) {
        SCOPED_TRACE(packed.string());
        // Each pass starts from an empty root.
        fs::remove_all(dir / "root");
        fs::create_directory(dir / "root");
        SFXContainer container(packed);
        container.extract_all(dir / "root");

        EXPECT_EQ(read_file(dir / "root/empty"), "");
        EXPECT_EQ(read_file(dir / "root/sub/one_chunk"), chunk);
        EXPECT_EQ(read_file(dir / "root/sub/deeper/two_chunks"), chunk_and_one);
        EXPECT_TRUE(fs::is_directory(dir / "root/sub/deeper"));
    }
    fs::remove(in_memory);
}

TEST(Extraction, SharedOffsetsAndALaterFileOfTheSamePath) {
    scratch_dir dir;
    container_builder builder;
    builder.file(L"a", "first version").file(L"a", "second");
    // Both a elements are files at the same path, and the later one overwrites the earlier.
    const int offset = builder.elements().back().offset;
    // same reuses the second version's offset and its 6 bytes, so two items may share data; the
    // directory's offset plays no part.
    builder.element({L"same", offset, 'f', 6}).element({L"dir", offset, 'd', 0});
    auto container = load(dir, builder);
    // Extraction into the scratch directory itself, beside the container file, succeeds.
    container->extract_all(dir.path());
    EXPECT_EQ(read_file(dir / "a"), "second");
    EXPECT_EQ(read_file(dir / "same"), "second");
    EXPECT_TRUE(fs::is_directory(dir / "dir"));
}

TEST(Extraction, RootMustBeADirectory) {
    scratch_dir dir;
    container_builder builder;
    builder.file(L"x", "data");
    auto container = load(dir, builder);
    EXPECT_EQ(extraction_failure<std::invalid_argument>(*container, dir / "missing"), "Not directory");
    // A missing path and a regular file are refused alike.
    EXPECT_EQ(extraction_failure<std::invalid_argument>(*container, dir / "container"), "Not directory");
}

TEST(Extraction, StopsAtAnUnknownKindWithEarlierItemsInPlace) {
    scratch_dir dir;
    fs::create_directory(dir / "root");
    container_builder builder;
    builder.file(L"before", "b").element({L"odd", 0, 'x', 0}).file(L"after", "a");
    auto container = load(dir, builder);
    // The unknown kind x stops extraction at that item.
    EXPECT_EQ(extraction_failure<std::invalid_argument>(*container, dir / "root"),
              "Invalid element type");
    // before was written first and stays; nothing from the bad item on is created.
    EXPECT_TRUE(fs::exists(dir / "root/before"));
    EXPECT_FALSE(fs::exists(dir / "root/odd"));
    EXPECT_FALSE(fs::exists(dir / "root/after"));
}

TEST(Extraction, ReportsDirectoryAndFileFailures) {
    struct row { const char* name; container_builder builder; const char* message; };
    std::vector<row> rows = {
        {"directory listed twice", container_builder().directory(L"d").directory(L"d"),
         "Create directory fail"},
        {"file before its directory", container_builder().file(L"d\\f", "data").directory(L"d"),
         "File write fail"},
        {"empty file before its directory", container_builder().file(L"d\\f", "").directory(L"d"),
         "File write fail"},
        {"data past the end", container_builder().element({L"f", 90, 'f', 1 << 20}),
         "File read fail"},
    };
    // Each row gets its own directory. Creating a directory that already exists fails. A file
    // whose directory comes later fails even with no data to write. 1 MiB from offset 90 runs past
    // the end of the container.
    for (row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        auto container = load(dir, r.builder);
        EXPECT_EQ(extraction_failure<SFXError>(*container, dir.path()), r.message);
    }
}

TEST(Extraction, KeepsTheCompleteChunksBeforeAShortRead) {
    scratch_dir dir;
    fs::create_directory(dir / "root");
    // The element asks for 200000 bytes from offset 0 of a container only a little over 70000
    // bytes, so the first 65536-byte chunk is read whole and the second comes up short.
    container_builder builder(std::string(70000, 'i'));
    builder.element({L"f", 0, 'f', 200000});
    auto container = load(dir, builder);
    EXPECT_EQ(extraction_failure<SFXError>(*container, dir / "root"), "File read fail");
    // The complete first chunk stays on disk after the failure.
    EXPECT_EQ(fs::file_size(dir / "root/f"), 65536u);
}

TEST(Extraction, RefusesItemPathsThatLeaveTheRoot) {
    for (const wchar_t* path : {L"..\\x", L"a\\..\\..\\x", L"\\x", L"C:\\x", L"/x"}) {
        scratch_dir dir;
        // The a directory exists, so a\..\..\x would reach r/x if its steps were followed.
        fs::create_directories(dir / "r/root/a");
        container_builder builder;
        // inside comes before the bad item, so its presence shows extraction got that far.
        builder.directory(L"inside").file(path, "escaped");
        auto container = load(dir, builder);
        EXPECT_EQ(extraction_failure<std::invalid_argument>(*container, dir / "r/root"),
                  "Invalid item path");
        EXPECT_TRUE(fs::is_directory(dir / "r/root/inside"));
        // Nothing appears at any place the escaping paths could name.
        EXPECT_FALSE(fs::exists(dir / "r/x"));
        EXPECT_FALSE(fs::exists(dir / "x"));
        EXPECT_FALSE(fs::exists("/x"));
    }
}

TEST(Extraction, NeverWritesThroughALinkOnTheWay) {
    // Links someone put in the root: to a file of theirs, to a directory of
    // theirs, and the same one level down. Before this, a link to /dev/full
    // in place of a file item was written through.
    struct row { const char* name; const wchar_t* item; char kind; const char* message; };
    // Each row plants its own links: one to a file outside the root, one to /dev/full, and one to
    // the outside directory both at the root and one level down. The empty-file row has no data to
    // write, but it still must not be created through the link.
    const std::vector<row> rows = {
        {"file at a link to a file", L"file_link", 'f', "File write fail"},
        {"file at a link to a device", L"device_link", 'f', "File write fail"},
        {"file in a linked directory", L"dir_link\\new", 'f', "File write fail"},
        {"empty file in a linked directory", L"dir_link\\empty", 'f', "File write fail"},
        {"directory in a linked directory", L"dir_link\\new_dir", 'd', "Create directory fail"},
        {"file two levels down", L"real\\dir_link\\new", 'f', "File write fail"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        write_file(dir / "outside/target.txt", "theirs");
        fs::create_directories(dir / "root/real");
        ASSERT_EQ(symlink((dir / "outside/target.txt").c_str(), (dir / "root/file_link").c_str()), 0);
        ASSERT_EQ(symlink("/dev/full", (dir / "root/device_link").c_str()), 0);
        ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "root/dir_link").c_str()), 0);
        ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "root/real/dir_link").c_str()), 0);
        container_builder builder;
        if (r.kind == 'd')
            builder.directory(r.item);
        else
            builder.file(r.item, std::wstring(r.item).find(L"empty") == std::wstring::npos ? "mine" : "");
        auto container = load(dir, builder);
        EXPECT_EQ(extraction_failure<SFXError>(*container, dir / "root"), r.message);
        EXPECT_EQ(read_file(dir / "outside/target.txt"), "theirs");
        // The outside directory still holds only target.txt, so nothing was created through a
        // directory link.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
    }
}

TEST(Extraction, AnExtractionRootThatIsALinkIsRefused) {
    scratch_dir dir;
    fs::create_directories(dir / "real");
    // The root is a link to an existing directory.
    fs::create_directory_symlink(dir / "real", dir / "root");
    container_builder builder;
    builder.file(L"x", "data");
    auto container = load(dir, builder);
    EXPECT_EQ(extraction_failure<std::invalid_argument>(*container, dir / "root"), "Not directory");
    // Nothing was extracted into the directory the link points to.
    EXPECT_TRUE(fs::is_empty(dir / "real"));
}
