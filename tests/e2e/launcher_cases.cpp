// End-to-end cases: a real container packed around the real launcher, run as a
// user would run it. The same cases run against every platform's runner.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/pack_tree.h"
#include "e2e/launcher_runner.h"
#include "support/catalogue_cases.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// Text expected from every failure case below that does not end in a specific file read or write
// message.
const char* const internal_error = "An internal error has occurred.";


// Every test gets a fresh scratch directory. temp/ is passed to the launcher as its temp
// directory, tree/ holds the files to pack, and app_directory/launcher.exe is the container under
// test. runner is the platform runner for this build.
class Launcher : public ::testing::Test {
public:
    const launcher_runner& runner = current_runner();
    scratch_dir dir;

    // temp must exist before any run, because tests write into it and read the report from it.
    void SetUp() override { fs::create_directories(temp()); }
    fs::path temp() const { return dir / "temp"; }
    fs::path tree() const { return dir / "tree"; }
    // Built from app_directory, so a test that changes that member must do so before add_probe,
    // pack or write_container.
    fs::path container() const { return dir / app_directory / "launcher.exe"; }

    void add_probe(const std::string& item = "setup.exe") {
        fs::create_directories((tree() / item).parent_path());
        // The probe is the program the launcher starts as the installer, and the tests inspect its
        // arg=, env=, cwd= and file= report lines. Overwriting lets a second call replace an
        // earlier probe.
        fs::copy_file(runner.probe(), tree() / item, fs::copy_option::overwrite_if_exists);
    }

    void pack() {
        fs::create_directories(container().parent_path());
        // Packs tree() around the runner's launcher binary, creating the container's directory
        // first.
        pack_container(runner.launcher(), tree(), container());
    }

    void write_container(const std::string& bytes) {
        write_file(container(), bytes);
        // owner_all gives the owner execute permission, so a container written byte by byte can
        // still be started.
        fs::permissions(container(), fs::owner_all);
    }

    launch_outcome run(std::vector<std::string> arguments = {},
                       std::map<std::string, std::string> environment = {}) {
        // A report left by an earlier run must not pass for this run's.
        fs::remove(temp() / "probe-report.txt");
        // Kept so a test can ask the runner for the program token of this exact request.
        last_request = {container(), std::move(arguments), std::move(environment), temp()};
        return runner.run(last_request);
    }

    // One argument that makes the launcher's own command line exactly this
    // many units long.
    std::vector<std::string> filling_command_line(std::size_t units) const {
        const launch_request with_one = {container(), {"a"}, {}, temp()};
        // Measures the command line produced by the one-character argument "a", then lengthens
        // that argument by the difference. For example, if that line is 100 units long and 32760
        // units are wanted, the argument gets 32760 - 100 + 1 = 32661 characters. units must be at
        // least the measured length minus one, since the size_t arithmetic cannot go below zero.
        return {std::string(units - runner.command_line(with_one).size() + 1, 'a')};
    }

    // The workspace the installer ran in: the last component of its cwd.
    std::string workspace_seen(const launch_outcome& outcome) const {
        const std::vector<std::string> cwd = lines_starting(outcome.report, "cwd=");
        // Takes the first cwd= value and keeps what follows its last runner separator. With no
        // cwd= line, because the installer never ran, the result is an empty string.
        return cwd.empty() ? std::string() : cwd.front().substr(cwd.front().rfind(runner.separator()) + 1);
    }
    std::string workspace(const std::string& name) const { return runner.native(temp() / name); }
    std::string in_workspace(const std::string& name, const std::string& relative) const {
        std::string path = workspace(name) + runner.separator() + relative;
        // Item paths in the container use backslashes, so they are converted to the runner's
        // separator to match what the installer reports.
        std::replace(path.begin(), path.end(), '\\', runner.separator());
        return path;
    }

    // Only the Unicode test changes this, to put non-ASCII characters into the launcher's own
    // path.
    std::string app_directory = "app";
    launch_request last_request;
    // Only command_line_too_long sets this; every other case runs with no arguments.
    std::vector<std::string> case_arguments;  // what a failure case starts its launcher with
};

}  // namespace

TEST_F(Launcher, GivesTheInstallerItsFilesEnvironmentAndCommandLine) {
    add_probe("bin/setup.exe");
    write_file(tree() / "bin/a.dll", "a");
    write_file(tree() / "lib/b.dll", "bb");
    write_file(tree() / "etc/rivorev.conf", "conf");
    // A 70000-byte file and an empty one cover a large item and a zero-length item.
    write_file(tree() / "doc/read me.txt", std::string(70000, 'r'));
    write_file(tree() / "empty", "");
    pack();

    // Spaces, embedded quotes and an empty string must each reach the installer as one unchanged
    // argv entry. "exit=7" makes the probe exit non-zero, yet the launcher still reports status 0.
    const std::vector<std::string> arguments = {"plain", "two words", "say \"hi\"", "", "exit=7"};
    const launch_outcome outcome = run(arguments, {{"TEMP", "/elsewhere"},
                                                   {"SYSTEMROOT", "C:\\Windows"},
                                                   {"username", "someone"},
                                                   {"PATH", "/usr/bin:/bin"},
                                                   {"HOME", "/root"}});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.workspaces_left.empty());
    const std::string name = workspace_seen(outcome);
    // Number 1 is expected because temp starts empty, so the first workspace name is free.
    EXPECT_TRUE(runner.is_workspace_name(name, 1)) << name;

    std::vector<std::string> argv = {runner.program_token(last_request)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The launcher appends /I and its own directory after the user's arguments.
    argv.insert(argv.end(), {"/I", runner.native(container().parent_path())});
    EXPECT_EQ(lines_starting(outcome.report, "arg="), argv);

    // The launcher rebuilds PATH from the workspace directories that hold .dll files (bin, lib)
    // and points RIVOREV_DEPLOY at the directory of the .conf file. TMP becomes the run's temp
    // directory, and listed names come out in one fixed spelling (SYSTEMROOT as SystemRoot,
    // username as USERNAME). The inherited PATH and HOME are gone.
    const std::vector<std::string> environment = {
        "PATH=" + in_workspace(name, "bin") + ";" + in_workspace(name, "lib"),
        "RIVOREV_DEPLOY=" + in_workspace(name, "etc"),
        "SystemRoot=C:\\Windows",
        "TEMP=/elsewhere",
        "TMP=" + runner.native(temp()),
        "USERNAME=someone",
    };
    EXPECT_EQ(runner.comparable_environment(lines_starting(outcome.report, "env=")),
              runner.comparable_environment(environment));
    EXPECT_EQ(lines_starting(outcome.report, "cwd="), std::vector<std::string>{workspace(name)});

    const std::vector<std::string> files = {
        "bin/a.dll 1", "bin/setup.exe " + std::to_string(fs::file_size(runner.probe())),
        "doc/read me.txt 70000", "empty 0", "etc/rivorev.conf 4", "lib/b.dll 2"};
    // The report lists files only, not directories, as workspace-relative paths with their sizes,
    // in this order.
    EXPECT_EQ(lines_starting(outcome.report, "file="), files);
}

TEST_F(Launcher, CarriesNamesAndValuesBeyondAnyAnsiCodePage) {
    // The launcher's own path, item names, the directories composed from them
    // and inherited values go through wide calls only, never a code page.
    app_directory = "app \u2603 \u00dcn\u00efcode";
    add_probe("\u30c4\u30fc\u30eb/setup.exe");
    write_file(tree() / "donn\u00e9es/\u65e5\u672c\u8a9e.txt", "text");
    write_file(tree() / "\u00fc\u00df/\u00e4.dll", "dll");
    pack();

    const launch_outcome outcome = run({"\u00e9t\u00e9"}, {{"USERNAME", "J\u00fcrgen \u2603"}});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.workspaces_left.empty());
    const std::string name = workspace_seen(outcome);
    EXPECT_EQ(lines_starting(outcome.report, "arg="),
              (std::vector<std::string>{runner.program_token(last_request), "\u00e9t\u00e9", "/I",
                                        runner.native(container().parent_path())}));
    // Only the directory holding the .dll joins PATH; the directory of the .txt file does not.
    EXPECT_EQ(runner.comparable_environment(lines_starting(outcome.report, "env=")),
              runner.comparable_environment({"PATH=" + in_workspace(name, "\u00fc\u00df"),
                                             "TMP=" + runner.native(temp()),
                                             "USERNAME=J\u00fcrgen \u2603"}));
    EXPECT_EQ(lines_starting(outcome.report, "file="),
              (std::vector<std::string>{
                  "donn\u00e9es/\u65e5\u672c\u8a9e.txt 4",
                  "\u00fc\u00df/\u00e4.dll 3",
                  "\u30c4\u30fc\u30eb/setup.exe " + std::to_string(fs::file_size(runner.probe()))}));
}

TEST_F(Launcher, PassesOnTheSeventeenListedVariablesAndNothingElse) {
    add_probe();
    pack();
    const launch_outcome outcome = run({}, {
        // Listed, some in another letter case; an empty value counts as unset.
        {"COMPUTERNAME", "host"}, {"homedrive", "C:"}, {"HomePath", "\\Users\\u"},
        {"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}, {"OS", "Windows_NT"},
        {"PROCESSOR_ARCHITECTURE", "x86"}, {"PROCESSOR_IDENTIFIER", "x86 Family 6 Model 167"},
        {"PROCESSOR_LEVEL", "6"}, {"PROCESSOR_REVISION", "a701"}, {"SYSTEMDRIVE", "D:"},
        {"systemroot", "D:\\Windows"}, {"TEMP", "C:\\T e m p"}, {"USERDOMAIN", ""},
        {"USERNAME", "u"}, {"USERPROFILE", "C:\\Users\\u"}, {"WINDIR", "D:\\Windows"},
        // Not listed, however close.
        {"PATH", "C:\\Windows"}, {"PATHEXT", ".EXE"}, {"OS2", "x"}, {"TEMPDIR", "x"},
        {"HOME", "/root"}, {"APPDATA", "x"}, {"USERNAMES", "x"}});

    EXPECT_EQ(outcome.status, 0);
    // Each listed name arrives in one spelling whatever case it was given in: homedrive becomes
    // HOMEDRIVE, systemroot becomes SystemRoot and WINDIR becomes windir. USERDOMAIN, set empty,
    // is absent, and TMP, never given, is set to the run's temp directory.
    const std::vector<std::string> environment = {
        "COMPUTERNAME=host", "HOMEDRIVE=C:", "HOMEPATH=\\Users\\u",
        "LOCALAPPDATA=C:\\Users\\u\\AppData\\Local", "OS=Windows_NT",
        "PROCESSOR_ARCHITECTURE=x86", "PROCESSOR_IDENTIFIER=x86 Family 6 Model 167",
        "PROCESSOR_LEVEL=6", "PROCESSOR_REVISION=a701", "SystemDrive=D:",
        "SystemRoot=D:\\Windows", "TEMP=C:\\T e m p", "TMP=" + runner.native(temp()),
        "USERNAME=u", "USERPROFILE=C:\\Users\\u", "windir=D:\\Windows"};
    EXPECT_EQ(runner.comparable_environment(lines_starting(outcome.report, "env=")),
              runner.comparable_environment(environment));
}

TEST_F(Launcher, WithoutArgumentsTheInstallerGetsItsProgramTokenAndDirectory) {
    add_probe();
    pack();
    const launch_outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines_starting(outcome.report, "arg="),
              (std::vector<std::string>{runner.program_token(last_request), "/I",
                                        runner.native(container().parent_path())}));
}

TEST_F(Launcher, SucceedsWhateverTheInstallerReturns) {
    add_probe();
    pack();
    // Exit codes 0, 7 and 255 all leave the launcher's status at 0, with no message, a report
    // present and no workspace left behind.
    for (const char* ending : {"exit=0", "exit=7", "exit=255"}) {
        SCOPED_TRACE(ending);
        const launch_outcome outcome = run({ending});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.message, "");
        EXPECT_FALSE(outcome.report.empty());
        EXPECT_TRUE(outcome.workspaces_left.empty());
    }
}

// Only a signed container's certificate table is out of bounds: any other
// tail is read past, and the last trailer counts.
TEST_F(Launcher, WithoutACertificateTableAnyTailIsTolerated) {
    add_probe();
    pack();
    const std::string packed = read_file(container());
    const std::string probe_size = std::to_string(fs::file_size(runner.probe()));
    struct row {
        const char* name;
        std::string bytes;
        std::string program;  // the one file the installer finds in its workspace
    };
    const std::vector<row> rows = {
        {"padding and a table's worth of bytes", packed + std::string(1, '\0') + std::string(7544, 'C'),
         "setup.exe"},
        {"a second payload", container_builder(packed).file(L"later.exe", read_file(runner.probe())).build(),
         "later.exe"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_container(r.bytes);
        const launch_outcome outcome = run();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(lines_starting(outcome.report, "file="), std::vector<std::string>{r.program + " " + probe_size});
    }
}

TEST_F(Launcher, ALaterItemOfTheSamePathReplacesTheEarlierOne) {
    // Every file is created as new, except where an earlier item made it.
    container_builder builder(file_bytes(runner.launcher().string()));
    // The first twice.txt is 70000 bytes and the second is 5. A size of 5 shows the later item
    // truncated the file rather than overwriting only its start.
    builder.file(L"setup.exe", file_bytes(runner.probe().string()))
        .file(L"twice.txt", std::string(70000, 'a'))
        .file(L"twice.txt", "short");
    write_container(builder.build());
    const launch_outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    const std::vector<std::string> files = lines_starting(outcome.report, "file=");
    EXPECT_NE(std::find(files.begin(), files.end(), "twice.txt 5"), files.end());
    EXPECT_TRUE(outcome.workspaces_left.empty());
}

TEST_F(Launcher, TakesTheNextNumberWhenAWorkspaceNameIsTaken) {
    add_probe();
    pack();
    // A plain file already takes the name sfxtemp2. The launcher must pick another name and leave
    // that file's content alone, which is why sfxtemp2 is the only leftover.
    write_file(temp() / "sfxtemp2", "someone else's");
    const launch_outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    const std::string name = workspace_seen(outcome);
    EXPECT_TRUE(runner.is_workspace_name(name, 2)) << name;
    EXPECT_EQ(lines_starting(outcome.report, "cwd="), std::vector<std::string>{workspace(name)});
    EXPECT_EQ(read_file(temp() / "sfxtemp2"), "someone else's");
    EXPECT_EQ(outcome.workspaces_left, std::vector<std::string>{"sfxtemp2"});
}

TEST_F(Launcher, RunsWhateverLocaleTheUserCarries) {
    add_probe();
    write_file(tree() / "\u00e9t\u00e9.txt", "summer");
    pack();
    // No locale at all, one that a C++ library knowing only "C" refuses, and
    // one the system does not know; a name beyond ASCII arrives under each.
    // (An unknown LC_ALL takes the unknown LANG's way in the launcher, and
    // under Wine would take Wine's own mapping of file names with it.)
    const std::map<std::string, std::string> settings[] = {
        {}, {{"LANG", "C.UTF-8"}}, {{"LANG", "xx_YY.UTF-8"}}};
    for (const std::map<std::string, std::string>& environment : settings) {
        SCOPED_TRACE(environment.empty() ? std::string("no locale")
                                         : environment.begin()->first + "=" + environment.begin()->second);
        // Each run passes only this map, so the first setting runs with no locale variables at
        // all.
        const launch_outcome outcome = run({}, environment);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.message, "");
        const std::vector<std::string> files = lines_starting(outcome.report, "file=");
        EXPECT_NE(std::find(files.begin(), files.end(), "\u00e9t\u00e9.txt 6"), files.end())
            << "the installer did not run, or did not find the file";
    }
}

namespace {

// How a failing case makes its launcher (and, if it needs any, its arguments).
struct failure_case {
    std::string name;
    // Writes container() and may set case_arguments. It runs in the test body, after SetUp has
    // created temp.
    std::function<void(Launcher&)> make;  // builds container()
    std::string message;
};

// Makes gtest print a case by its name in failure output.
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

}  // namespace

// Each failure_case runs as its own test with a fresh fixture and scratch directory.
class LauncherFailure : public Launcher, public ::testing::WithParamInterface<failure_case> {};

namespace {

std::string launcher_bytes(const Launcher& fixture) {
    return file_bytes(fixture.runner.launcher().string());
}

std::vector<failure_case> failure_cases() {
    std::vector<failure_case> cases = {
        {"bare_launcher",
         [](Launcher& f) { f.write_container(launcher_bytes(f)); },
         "File read fail"},
        {"cut_inside_trailer",
         [](Launcher& f) {
             f.add_probe();
             f.pack();
             // Dropping the final byte leaves the trailer incomplete.
             fs::resize_file(f.container(), fs::file_size(f.container()) - 1);
         },
         "File read fail"},
        {"no_program_packed",
         [](Launcher& f) {
             write_file(f.tree() / "readme.txt", "no program here");
             f.pack();
         },
         internal_error},
        {"program_cannot_start",
         // Made by hand: pack refuses such a program for a Windows launcher.
         [](Launcher& f) { f.write_container(container_builder(launcher_bytes(f)).file(L"setup.exe", "not a program").build()); },
         internal_error},
        {"extraction_fails_midway",
         [](Launcher& f) {
             container_builder builder(launcher_bytes(f));
             // The last element claims 0x7fff0000 bytes that the file does not hold. Reading fails
             // after d and d\ok have already been extracted, and the workspace must still be
             // removed.
             builder.directory(L"d").file(L"d\\ok", "fine").element({L"short", 0, 'f', 0x7fff0000});
             f.write_container(builder.build());
         },
         "File read fail"},
        // The file's directory is not there yet: it cannot be created, with
        // data or without.
        {"file_before_its_directory",
         [](Launcher& f) {
             container_builder builder(launcher_bytes(f));
             // The file comes first, so its directory does not exist yet when it is written.
             builder.file(L"d\\f", "data").directory(L"d");
             f.write_container(builder.build());
         },
         "File write fail"},
        {"empty_file_before_its_directory",
         [](Launcher& f) {
             container_builder builder(launcher_bytes(f));
             builder.file(L"d\\f", "").directory(L"d");
             f.write_container(builder.build());
         },
         "File write fail"},
        {"item_path_leaves_workspace",
         [](Launcher& f) {
             container_builder builder(launcher_bytes(f));
             // This item would land beside the workspace. The test body checks that no escaped
             // file appears in temp or the scratch directory.
             builder.file(L"..\\escaped", "x");
             f.write_container(builder.build());
         },
         internal_error},
        // A command line the system accepts, which /I and the directory take
        // past the 32,767 units a child's command line can hold.
        {"command_line_too_long",
         [](Launcher& f) {
             f.add_probe();
             f.pack();
             // Makes the launcher's own line exactly 32760 units, so only the appended /I and
             // directory carry the child's line past the limit.
             f.case_arguments = f.filling_command_line(32760);
         },
         internal_error},
    };
    // Names Windows would send to a device or a data stream, behind an
    // installer that must never start: the run fails before anything is
    // written for them.
    const std::vector<std::pair<std::string, std::wstring>> device_paths = {
        {"device_with_a_colon", L"NUL:"},      {"device_in_a_directory", L"sub\\nul:"},
        {"device_data_stream", L"NUL::$DATA"}, {"serial_port", L"COM1:"},
        {"console", L"sub\\CONOUT$"},         {"name_cut_at_a_nul", std::wstring(L"nul\0.txt", 8)},
        {"data_stream", L"setup.exe:hidden"},
    };
    // Every device path gets a case with a real probe as setup.exe. A pass therefore shows the
    // launcher failed before starting the installer, which an empty report confirms.
    for (const auto& [name, path] : device_paths) {
        cases.push_back({"item_path_" + name,
                         [path = path](Launcher& f) {
                             container_builder builder(launcher_bytes(f));
                             builder.file(L"setup.exe", file_bytes(f.runner.probe().string()))
                                 .directory(L"sub")
                                 .file(path, "written to a device");
                             f.write_container(builder.build());
                         },
                         internal_error});
    }
    // Called with size 0 only to get each row's name and expected error. The real payload depends
    // on the launcher image size, which is known only inside make.
    for (const damaged_payload& row : damaged_payloads(0)) {
        cases.push_back({std::string("damaged_") + row.name,
                         [row](Launcher& f) {
                             const std::string image = launcher_bytes(f);
                             const std::size_t image_size = image.size();
                             // Rebuild the row for this image's size.
                             for (const damaged_payload& sized : damaged_payloads(image_size)) {
                                 // Matches the row by name and appends the payload rebuilt for
                                 // this image's size.
                                 if (std::string(sized.name) == row.name)
                                     f.write_container(image + sized.payload);
                             }
                         },
                         row.launcher_error ? row.reader_error : internal_error});
    }
    return cases;
}

}  // namespace

TEST_P(LauncherFailure, ShowsItsMessageExitsOneAndLeavesNoWorkspace) {
    const failure_case& c = GetParam();
    c.make(*this);
    // Empty unless make set it, which only command_line_too_long does.
    const launch_outcome outcome = run(case_arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_TRUE(outcome.workspaces_left.empty());
    // An empty report means the installer never started, which every failure case requires.
    EXPECT_TRUE(outcome.report.empty()) << "the installer ran";
    // These two checks apply to every case, but only item_path_leaves_workspace writes an item
    // named escaped.
    EXPECT_FALSE(fs::exists(dir / "escaped"));
    EXPECT_FALSE(fs::exists(temp() / "escaped"));
}

// Names each instance after its case, so every case name, including "damaged_" plus a row name,
// must be a valid gtest name made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherFailure, ::testing::ValuesIn(failure_cases()),
                         [](const ::testing::TestParamInfo<failure_case>& info) { return info.param.name; });
