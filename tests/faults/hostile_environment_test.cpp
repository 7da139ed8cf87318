// The POSIX launcher started the way a hostile or merely unusual parent may
// start it: a temporary-files variable that names a file or nothing, bytes
// that are not UTF-8 everywhere, SIGCHLD ignored, quotation marks and trailing
// backslashes in its own path, and a stop signal during the run.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "faults/fault_fixture.h"
#include "support/run_program.h"

namespace fs = boost::filesystem;

namespace {

// The launcher started by hand, in a process group of its own, so that a test
// can signal it while it runs and start it with signals ignored, as a parent
// (nohup, a careless service) may.
class started_launcher {
public:
    started_launcher(std::vector<std::string> argv, std::vector<std::string> environment,
                     const fs::path& directory, const std::vector<int>& ignored = {}) {
        std::vector<char*> args = argument_pointers(argv), env = argument_pointers(environment);
        err_ = std::tmpfile();
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (int number : ignored)
                std::signal(number, SIG_IGN);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(fileno(err_), 2);
            if (chdir(directory.c_str()) == 0)
                execve(args[0], args.data(), env.data());
            _exit(127);
        }
        setpgid(pid, pid);
    }
    ~started_launcher() {
        if (!ended_) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::fclose(err_);
    }

    bool running() {
        int status;
        return !ended_ && waitpid(pid, &status, WNOHANG) == 0;
    }

    // Waits for the end (a hang is killed after 120 s and fails its test)
    // and returns the wait status.
    int wait() {
        const int status = wait_for_group_leader(pid, 120);
        ended_ = true;
        return status;
    }

    std::string message() const {
        std::string text;
        std::rewind(err_);
        for (int c; (c = std::fgetc(err_)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

    pid_t pid;

private:
    std::FILE* err_;
    bool ended_ = false;
};

// Polls until the path exists; false after 60 s.
bool appears(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    boost::system::error_code ignored;
    while (!fs::exists(fs::symlink_status(path, ignored))) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return true;
}

std::string signal_name(int number) {
    return number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
}

}  // namespace

using HostileEnvironment = FaultTest;

TEST_F(HostileEnvironment, TemporaryDirectoryVariablesThatNameAFileOrNothing) {
    struct row {
        const char* variable;
        const char* names;  // "a-file" or "missing"
        bool runs;          // else the run ends with its message
    };
    // TMP is the name routine's first choice whenever it exists, a file too:
    // then no workspace can be made there. TEMP and TMPDIR only give the base
    // directory, which must be a directory to be used; without one the
    // workspace goes to /tmp, never to the root of the file system.
    const row rows[] = {
        {"TMP", "a-file", false},
        {"TEMP", "a-file", true},
        {"TMPDIR", "a-file", true},
        {"TMP", "missing", true},
    };
    write_file(dir / "a-file", "not a directory");
    write_container(with_probe().build());
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.variable) + " names " + r.names);
        const fs::path report = dir / "probe-report.txt";
        fs::remove(report);
        const program_result result =
            run_program({container().string(), "report=" + report.string()},
                        {std::string(r.variable) + "=" + (dir / r.names).string()},
                        dir.path().string(), /*timeout_seconds=*/120);
        if (!r.runs) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, std::string(internal_error) + "\n");
            EXPECT_FALSE(fs::exists(report)) << "the installer ran";
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> lines = lines_starting(read_report(dir.path()), "cwd=");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(fs::path(lines[0]).parent_path(), fs::path("/tmp"));
        EXPECT_FALSE(fs::exists(lines[0])) << "the workspace stayed";
    }
    EXPECT_EQ(tree_of(dir.path()),
              (std::vector<std::string>{"a-file", "app/", "app/launcher.exe", "probe-report.txt", "temp/"}));
}

TEST_F(HostileEnvironment, BytesThatAreNotUtf8ReachTheInstallerExactlyAndAreRemoved) {
    // In TMP, in an argument, in a listed variable, in a name the installer
    // makes, and in a packed name that carries such a byte.
    const fs::path odd_temp = dir / "temp-\xff";
    fs::create_directories(odd_temp);
    container_builder builder = with_probe();
    builder.directory(L"d\xdc80").file(L"d\xdc80\\f\xdcfe.txt", "packed");
    write_container(builder.build());

    const launch_outcome outcome =
        runner.run({container(), {"a\xfe\x80" "b", "symlink=made-\xe9>nowhere", "latin-1 caf\xe9"},
                    {{"USERNAME", "user-\xc3"}}, odd_temp});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(lines_starting(outcome.report, "arg="),
              (std::vector<std::string>{container().string(), "a\xfe\x80" "b",
                                        "symlink=made-\xe9>nowhere", "latin-1 caf\xe9", "/I",
                                        container().parent_path().string()}));
    const std::vector<std::string> env = lines_starting(outcome.report, "env=");
    EXPECT_NE(std::find(env.begin(), env.end(), "USERNAME=user-\xc3"), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "TMP=" + odd_temp.string()), env.end());
    const std::vector<std::string> cwd = lines_starting(outcome.report, "cwd=");
    ASSERT_EQ(cwd.size(), 1u);
    EXPECT_EQ(fs::path(cwd[0]).parent_path(), odd_temp);
    EXPECT_EQ(lines_starting(outcome.report, "dir="), std::vector<std::string>{"d\x80"});
    EXPECT_EQ(lines_starting(outcome.report, "file="),
              (std::vector<std::string>{"d\x80/f\xfe.txt 6", "setup.exe " +
                                            std::to_string(fs::file_size(runner.probe()))}));
    EXPECT_TRUE(outcome.workspaces_left.empty());
    EXPECT_EQ(tree_of(odd_temp), std::vector<std::string>{"probe-report.txt"});
}

TEST_F(HostileEnvironment, SigchldInheritedAsIgnoredStillLetsTheLauncherWait) {
    write_container(with_probe().build());
    started_launcher launcher({container().string()}, {"TMP=" + temp().string()}, temp(), {SIGCHLD});
    const int status = launcher.wait();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(launcher.message(), "");
    EXPECT_FALSE(read_report(temp()).empty()) << "the installer did not run";
    EXPECT_TRUE(workspaces_in(temp()).empty());
}

TEST_F(HostileEnvironment, QuotationMarksAndTrailingBackslashesInItsOwnPath) {
    struct row {
        std::string directory;
        std::string file;
    };
    // Each would add, join or swallow installer arguments if written between
    // quotation marks as it is.
    const row rows[] = {
        {"with \"quote", "launcher.exe"},
        {"trailing\\", "launcher.exe"},
        {"both\" \\", "la\"un cher\\"},
        {"two\\\\", "\"quoted\""},
    };
    const std::string probe = file_bytes(runner.probe().string());
    for (const row& r : rows) {
        SCOPED_TRACE(r.directory + " / " + r.file);
        const fs::path launcher = dir / r.directory / r.file;
        fs::create_directories(launcher.parent_path());
        container_builder builder(launcher_image());
        builder.file(L"setup.exe", probe);
        write_file(launcher, builder.build());
        fs::permissions(launcher, fs::owner_all);

        const launch_outcome outcome = runner.run({launcher, {"x", "y z"}, {}, temp()});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(lines_starting(outcome.report, "arg="),
                  (std::vector<std::string>{launcher.string(), "x", "y z", "/I",
                                            launcher.parent_path().string()}));
        fs::remove(temp() / "probe-report.txt");
    }
}

class StopSignal : public FaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, DuringExtractionRemovesThePartialWorkspaceAndEndsByTheSignal) {
    // Enough data that the run is still copying when the signal comes.
    container_builder builder = with_probe();
    for (int i = 0; i < 12; ++i)
        builder.file(L"big" + std::to_wstring(i) + L".bin", std::string(4 << 20, char('a' + i)));
    write_container(builder.build());

    started_launcher launcher({container().string()}, {"TMP=" + temp().string()}, temp());
    ASSERT_TRUE(appears(temp() / "sfxtemp2" / "big0.bin")) << launcher.message();
    kill(launcher.pid, GetParam());
    const int status = launcher.wait();

    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(launcher.message(), "");
    EXPECT_TRUE(read_report(temp()).empty()) << "the installer ran";
    EXPECT_EQ(tree_of(temp()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return signal_name(info.param);
                         });

TEST_F(HostileEnvironment, InterruptFromTheTerminalWhileTheInstallerRuns) {
    // Ctrl-C reaches the whole foreground group: the installer ends by it, and
    // the launcher removes the workspace and then ends by it too.
    write_container(with_probe().build());
    const fs::path never = dir / "never-released";
    started_launcher launcher({container().string(), "hold=" + never.string()},
                              {"TMP=" + temp().string()}, temp());
    ASSERT_TRUE(appears(temp() / "probe-report.txt"));
    kill(-launcher.pid, SIGINT);
    const int status = launcher.wait();

    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(launcher.message(), "");
    EXPECT_TRUE(workspaces_in(temp()).empty());
}

TEST_F(HostileEnvironment, SignalToTheLauncherAloneWaitsForTheInstaller) {
    // The installer is not the launcher's to stop: it runs to its end, and
    // only then is the workspace removed and the launcher ends by the signal.
    write_container(with_probe().build());
    const fs::path release = dir / "release";
    started_launcher launcher({container().string(), "hold=" + release.string()},
                              {"TMP=" + temp().string()}, temp());
    ASSERT_TRUE(appears(temp() / "probe-report.txt"));
    kill(launcher.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(launcher.running());
    EXPECT_EQ(workspaces_in(temp()).size(), 1u);
    write_file(release, "");
    const int status = launcher.wait();

    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(workspaces_in(temp()).empty());
}

TEST_F(HostileEnvironment, AHangupIgnoredByItsParentStaysIgnored) {
    // Started under nohup: a hangup changes nothing, for the launcher and for
    // the installer, which inherits the signal ignored.
    write_container(with_probe().build());
    const fs::path release = dir / "release";
    started_launcher launcher({container().string(), "hold=" + release.string()},
                              {"TMP=" + temp().string()}, temp(), {SIGHUP});
    ASSERT_TRUE(appears(temp() / "probe-report.txt"));
    kill(-launcher.pid, SIGHUP);
    write_file(release, "");
    const int status = launcher.wait();

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(workspaces_in(temp()).empty());
}
