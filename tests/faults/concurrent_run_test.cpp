// Launchers that share one directory for temporary files, at the same time or
// with its names already taken.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "faults/fault_fixture.h"

namespace fs = boost::filesystem;

namespace {


// Reads a file into a vector, one entry per line without its newline; a file that cannot be opened
// gives an empty vector, because the first getline already fails.
std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file.string());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

using ConcurrentRuns = FaultTest;

// Builds sixteen separate containers and starts them all at once on the same temp() directory. It
// checks that each run gets its own owner-only workspace, sees only its own packed files, and that
// every workspace is gone afterwards.
TEST_F(ConcurrentRuns, SixteenLaunchersGetSixteenPrivateWorkspaces) {
    constexpr int count = 16;
    const fs::path release = dir / "release";
    std::vector<fs::path> containers;
    for (int i = 0; i < count; ++i) {
        container_builder builder = with_probe();
        builder.file(L"marker-" + std::to_wstring(i) + L".txt", std::to_string(i));
        containers.push_back(dir / ("app" + std::to_string(i)) / "launcher.exe");
        write_file(containers.back(), builder.build());
        // Owner-only permissions that include execute, so the container can be started.
        fs::permissions(containers.back(), fs::owner_all);
    }

    // Each installer reports, then holds until every one of them has reported,
    // so that all sixteen workspaces exist at the same time.
    std::vector<launch_outcome> outcomes(count);
    std::vector<std::thread> launchers;
    for (int i = 0; i < count; ++i) {
        // i is captured by value because the loop variable keeps changing; each thread writes only
        // outcomes[i], so no lock is needed.
        launchers.emplace_back([&, i] {
            outcomes[i] = runner.run({containers[i],
                                      {"report=report-" + std::to_string(i) + ".txt",
                                       "hold=" + runner.native(release)},
                                      {},
                                      temp()});
        });
    }
    int reported = 0;
    // Polls at most 3000 times with 10 ms pauses, about 30 s in all, and stops early once every
    // report file exists. reported is recounted from zero on each pass.
    for (int waited = 0; waited < 3000 && reported < count; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reported = 0;
        for (int i = 0; i < count; ++i)
            reported += fs::exists(temp() / ("report-" + std::to_string(i) + ".txt"));
    }
    // Taken while every installer is still held, so all workspaces exist at this moment and can be
    // counted and checked together.
    const std::vector<std::string> while_running = workspaces_in(temp());
    for (const std::string& name : while_running) {
        // Private to the user: nobody else may look in or plant anything there.
        EXPECT_EQ(fs::status(temp() / name).permissions() & fs::all_all, fs::owner_all) << name;
    }
    // Must come before the joins: each run stays held until this file exists, so joining first
    // would wait on runs that cannot end.
    write_file(release, "");
    for (std::thread& t : launchers)
        t.join();

    // Checked only after the joins; a fatal assertion earlier would leave joinable threads to be
    // destroyed, which calls std::terminate.
    ASSERT_EQ(reported, count);
    EXPECT_EQ(while_running.size(), std::size_t(count));
    std::set<std::string> workspaces;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("launcher " + std::to_string(i));
        EXPECT_EQ(outcomes[i].status, 0);
        EXPECT_EQ(outcomes[i].message, "");
        const std::vector<std::string> report = read_lines(temp() / ("report-" + std::to_string(i) + ".txt"));
        const std::vector<std::string> cwd = lines_starting(report, "cwd=");
        ASSERT_EQ(cwd.size(), 1u);
        workspaces.insert(cwd[0]);
        EXPECT_EQ(lines_starting(report, "file="),
                  (std::vector<std::string>{"marker-" + std::to_string(i) + ".txt " +
                                                std::to_string(std::to_string(i).size()),
                                            "setup.exe " + std::to_string(fs::file_size(runner.probe()))}));
    }
    EXPECT_EQ(workspaces.size(), std::size_t(count));
    EXPECT_TRUE(workspaces_in(temp()).empty());
}

namespace {

// name labels the test case; take occupies the given path before the run, and for a link it may
// point into outside.
struct taken_name {
    const char* name;
    void (*take)(const fs::path& name, const fs::path& outside);
};

// Lets googletest print the parameter by its name instead of its raw bytes.
void PrintTo(const taken_name& c, std::ostream* os) { *os << c.name; }

}  // namespace

class TakenName : public FaultTest, public ::testing::WithParamInterface<taken_name> {};

TEST_P(TakenName, TheNextNumberIsUsedAndTheTakenNameUntouched) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // The test occupies sfxtemp2 beforehand and expects the run to pick another workspace name.
    const fs::path taken = temp() / "sfxtemp2";
    GetParam().take(taken, outside);
    const std::vector<std::string> before = tree_of(temp());
    const fs::path link_target = fs::is_symlink(taken) ? fs::read_symlink(taken) : fs::path();
    write_container(with_probe().build());

    const launch_outcome outcome = run();

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    const std::vector<std::string> cwd = lines_starting(outcome.report, "cwd=");
    ASSERT_EQ(cwd.size(), 1u);
    // Keeps only the last path component, the text after the runner's final separator.
    const std::string used = cwd.front().substr(cwd.front().rfind(runner.separator()) + 1);
    EXPECT_TRUE(runner.is_workspace_name(used, 2)) << used;
    EXPECT_EQ(cwd.front(), runner.native(temp() / used));
    // The taken entry is the only one left, so the launcher removed its own workspace and did not
    // touch sfxtemp2.
    EXPECT_EQ(outcome.workspaces_left, std::vector<std::string>{"sfxtemp2"});
    std::vector<std::string> after = tree_of(temp());
    // The probe's report is the only entry the run may add to temp().
    after.erase(std::remove(after.begin(), after.end(), "probe-report.txt"), after.end());
    EXPECT_EQ(after, before);
    // outside stays empty only if nothing was created through the link.
    EXPECT_EQ(tree_of(outside), std::vector<std::string>{}) << "the link was followed";
    if (!link_target.empty()) {
        EXPECT_EQ(fs::read_symlink(taken), link_target);
    }
}

// One case for each way the name can be taken. The last lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakenName,
    ::testing::Values(
        taken_name{"file", [](const fs::path& p, const fs::path&) { write_file(p, "someone else's"); }},
        taken_name{"directory", [](const fs::path& p, const fs::path&) { write_file(p / "theirs", "x"); }},
        taken_name{"link_to_a_directory",
                   [](const fs::path& p, const fs::path& outside) { fs::create_directory_symlink(outside, p); }},
        taken_name{"dangling_link",
                   [](const fs::path& p, const fs::path&) { fs::create_symlink("../nowhere", p); }}),
    [](const ::testing::TestParamInfo<taken_name>& info) { return info.param.name; });
