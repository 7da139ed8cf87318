// An installer that leaves links to the outside, a read-only file, or ends by a
// signal: the launcher still ends as it should, and removal never reaches
// beyond the workspace.

#include <boost/filesystem/operations.hpp>

#include "faults/fault_fixture.h"

namespace fs = boost::filesystem;

using MisbehavingChild = FaultTest;

// The installer creates four links in the workspace: two to the outside directory, one at the top
// and one inside sub, one to a single outside file, and one to a path that is never created.
TEST_F(MisbehavingChild, LinksToTheOutsideAreRemovedWithoutFollowingThem) {
    const fs::path outside = dir / "outside";
    write_file(outside / "keep.txt", "mine");
    write_file(outside / "nested" / "deep.txt", "mine too");
    write_file(dir / "outside-file.txt", "also mine");

    container_builder builder = with_probe();
    builder.directory(L"sub");
    write_container(builder.build());

    // Targets are passed in runner.native form and the link inside sub is named with
    // runner.separator(), so the arguments use the form the runner's platform takes.
    const std::string target = runner.native(outside);
    // Each argument reads "symlink=<link name>><target>"; the last target, dir / "nowhere", is
    // never written, so that link dangles.
    const launch_outcome outcome =
        run({"symlink=to-dir>" + target, "symlink=sub" + std::string(1, runner.separator()) + "to-dir>" + target,
             "symlink=to-file>" + runner.native(dir / "outside-file.txt"),
             "symlink=dangling>" + runner.native(dir / "nowhere")});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_FALSE(outcome.report.empty());
    // An empty workspaces_left means the links were removed along with the workspace, while the
    // checks below show that nothing they pointed at was touched.
    EXPECT_TRUE(outcome.workspaces_left.empty());
    EXPECT_EQ(tree_of(outside), (std::vector<std::string>{"keep.txt", "nested/", "nested/deep.txt"}));
    EXPECT_EQ(read_file(outside / "keep.txt"), "mine");
    EXPECT_EQ(read_file(dir / "outside-file.txt"), "also mine");
}

TEST_F(MisbehavingChild, AReadOnlyFileStaysWithTheDirectoriesAboveIt) {
    container_builder builder = with_probe();
    builder.directory(L"sub").directory(L"sub\\deeper").file(L"sub\\other.txt", "x").file(L"top.txt", "y");
    write_container(builder.build());

    const std::string sep(1, runner.separator());
    const launch_outcome outcome = run({"readonly=sub" + sep + "deeper" + sep + "keep.txt"});

    // Removal changes no attribute, so exactly this much of the workspace is left.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    // Exactly one workspace stays, holding only the read-only file and each directory above it;
    // other.txt, top.txt and everything else in it are gone.
    ASSERT_EQ(outcome.workspaces_left.size(), 1u);
    const std::string left = outcome.workspaces_left.front();
    EXPECT_TRUE(runner.is_workspace_name(left, 1)) << left;
    EXPECT_EQ(tree_of(temp() / left), (std::vector<std::string>{"sub/", "sub/deeper/", "sub/deeper/keep.txt"}));
}

TEST_F(MisbehavingChild, ATreeFarDeeperThanThePathLimitIsRemoved) {
    write_container(with_probe().build());
    // 3,000 levels: some 6,000 bytes of path below the workspace.
    const launch_outcome outcome = run({"deep=3000"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    // A non-empty report shows the installer actually ran and built the deep tree before the
    // launcher had to remove it.
    EXPECT_FALSE(outcome.report.empty()) << "the installer did not run";
    EXPECT_TRUE(outcome.workspaces_left.empty());
}

// Each case passes one argument to the installer, naming how it ends.
class ChildEnding : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChildEnding, TheLauncherSucceedsAndRemovesTheWorkspace) {
    write_container(with_probe().build());
    const launch_outcome outcome = run({GetParam()});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_FALSE(outcome.report.empty()) << "the installer did not run";
    EXPECT_TRUE(outcome.workspaces_left.empty());
}

// Whatever signal or exit status the installer ends with, the launcher must still report status 0
// with no message and remove its workspace.
INSTANTIATE_TEST_SUITE_P(Cases, ChildEnding,
                         ::testing::Values("signal=9", "signal=15", "signal=6", "signal=11", "exit=255"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // '=' is replaced: "signal=9" becomes "signal_9".
                             std::string name = info.param;
                             name[name.find('=')] = '_';
                             return name;
                         });
