// The directory for temporary files on a small file system of its own, which
// the extraction fills. The test mounts it itself (tmpfs; it needs root, as CI
// and the development machines have).

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <boost/filesystem/operations.hpp>

#include "faults/fault_fixture.h"

namespace fs = boost::filesystem;

namespace {

constexpr std::size_t page = 4096;

std::size_t round_up(std::size_t bytes) { return (bytes + page - 1) / page * page; }

struct full_disk_case {
    std::string name;
    // Mount options for a disk that holds the probe and then has `spare` bytes.
    std::function<std::string(std::size_t probe_pages_bytes)> options;
    // What to pack behind the probe, given the bytes still free.
    std::function<void(container_builder&, std::size_t free_bytes)> items;
    std::string message;
};

void PrintTo(const full_disk_case& c, std::ostream* os) { *os << c.name; }

std::vector<full_disk_case> full_disk_cases() {
    const auto sized = [](std::size_t spare) {
        return [spare](std::size_t probe) { return "size=" + std::to_string(probe + spare) + ",mode=0700"; };
    };
    return {
        // A write of a large file runs out of space part way.
        {"file_larger_than_the_space_left", sized(64 * 1024),
         [](container_builder& b, std::size_t) {
             b.directory(L"data").file(L"data\\big.bin", std::string(1 << 20, 'b')).file(L"after", "x");
         },
         "File write fail"},
        // The disk is exactly full and the next file is small: a buffered
        // stream would see the failure only when the file is closed, and a
        // file it left empty must not pass as extracted.
        {"small_file_after_the_disk_is_full", sized(64 * 1024),
         [](container_builder& b, std::size_t free_bytes) {
             b.file(L"filler", std::string(free_bytes, 'f')).file(L"late.txt", std::string(100, 'l'));
         },
         "File write fail"},
        // No inode left for a new directory.
        {"no_room_for_a_directory",
         [](std::size_t probe) { return "size=" + std::to_string(probe + 65536) + ",nr_inodes=6,mode=0700"; },
         [](container_builder& b, std::size_t) {
             for (int i = 0; i < 8; ++i)
                 b.directory(L"d" + std::to_wstring(i));
         },
         "Create directory fail"},
    };
}

}  // namespace

class FullDisk : public FaultTest, public ::testing::WithParamInterface<full_disk_case> {
public:
    fs::path disk() const { return dir / "disk"; }

    void mount_disk(const std::string& options) {
        fs::create_directories(disk());
        if (::mount("sfx-full-disk", disk().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            FAIL() << "cannot mount a tmpfs (" << std::strerror(errno)
                   << "): the full-disk tests need root and a mount namespace that allows it";
        mounted = true;
    }
    std::size_t free_bytes() const {
        struct statvfs info;
        return ::statvfs(disk().c_str(), &info) == 0 ? std::size_t(info.f_bavail) * info.f_bsize : 0;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(disk().c_str(), MNT_DETACH);
    }

    bool mounted = false;
};

TEST_P(FullDisk, FailsWithItsMessageAndLeavesTheDiskEmpty) {
    const full_disk_case& c = GetParam();
    const std::size_t probe = round_up(fs::file_size(runner.probe()));
    ASSERT_NO_FATAL_FAILURE(mount_disk(c.options(probe)));
    const std::size_t free_after_probe = free_bytes() - probe;

    container_builder builder = with_probe();
    c.items(builder, free_after_probe);
    write_container(builder.build());

    const launch_outcome outcome = run_in(disk());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, c.message);
    // The installer never started, and the workspace went with everything in it.
    EXPECT_TRUE(outcome.report.empty());
    EXPECT_EQ(tree_of(disk()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, ::testing::ValuesIn(full_disk_cases()),
                         [](const ::testing::TestParamInfo<full_disk_case>& info) { return info.param.name; });

// The container on the same small file system as the workspace: the system
// copies the item data itself, and runs out of space part way.
using FullDiskInKernelCopy = FullDisk;

TEST_F(FullDiskInKernelCopy, FailsWithFileWriteFailAndLeavesOnlyTheContainer) {
    container_builder builder = with_probe();
    builder.directory(L"data").file(L"data\\big.bin", std::string(1 << 20, 'b')).file(L"after", "x");
    const std::string bytes = builder.build();
    const std::size_t probe = round_up(fs::file_size(runner.probe()));
    ASSERT_NO_FATAL_FAILURE(
        mount_disk("size=" + std::to_string(round_up(bytes.size()) + probe + 64 * 1024) + ",mode=0700"));
    const fs::path on_disk = disk() / "launcher.exe";
    write_file(on_disk, bytes);
    fs::permissions(on_disk, fs::owner_all);

    const launch_outcome outcome = runner.run({on_disk, {}, {}, disk()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, "File write fail");
    EXPECT_TRUE(outcome.report.empty());
    EXPECT_EQ(tree_of(disk()), std::vector<std::string>{"launcher.exe"});
}
