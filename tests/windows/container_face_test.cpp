// A container wears the face of the installer it carries: packed with the
// real sfxpack and launcher, its icon and version information are read back
// with wrestool and, under Wine, by asking the system; it still runs, verifies
// and signs. Where the installer has no face, a malformed one, or the user
// asks otherwise, the launcher's own stays.

#include <algorithm>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "icon_file.h"
#include "image_file.h"
#include "installer_tools.h"
#include "program_face.h"
#include "support/code_signer.h"
#include "support/malformed_faces.h"
#include "support/scratch_dir.h"
#include "version_info.h"
#include "wine_runner.h"

namespace fs = boost::filesystem;

namespace {

// Runs the host-built sfxpack with the given arguments after its path. The only environment passed
// to run_program is LC_CTYPE=C.UTF-8, so the byte-exact error and listing text checked below is
// produced under a UTF-8 locale.
program_result sfxpack(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SFXPACK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {"LC_CTYPE=C.UTF-8"});
}

// The tree goes last, after the caller's options. For example, options {"--icon", "app.ico"} give:
// pack --stub SFXMAIN_EXE -o output --icon app.ico tree.
program_result pack(const fs::path& tree, const fs::path& output, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"pack", "--stub", SFXMAIN_EXE, "-o", output.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree.string());
    return sfxpack(args);
}

// Windows programs run through Wine with a fixed environment: the test prefix at WINEPREFIX_PATH,
// and WINEDEBUG=-all so Wine's own messages stay out of the output being parsed. The run starts
// from "/".
program_result on_windows(const std::vector<std::string>& argv) {
    return run_program(argv, {"PATH=/usr/bin:/bin", "HOME=/root", std::string("WINEPREFIX=") + WINEPREFIX_PATH,
                              "WINEDEBUG=-all", "LC_CTYPE=C.UTF-8"},
                       "/", 120);
}

// What Windows says of the file: "name=value" lines of the face probe.
std::vector<std::string> face_as_windows_sees_it(const wine_runner& runner, const fs::path& file) {
    // The file is handed to the probe as runner.native gives it, the form every Windows program
    // here is given.
    const program_result probe = on_windows({WINE_PATH, FACE_PROBE_EXE, runner.native(file)});
    // EXPECT rather than ASSERT, so whatever lines the probe did print are still returned and
    // checked.
    EXPECT_EQ(probe.status, 0) << probe.err;
    std::vector<std::string> lines;
    std::string line;
    // Splits the output on '\n' and drops one trailing '\r' from each line, so CRLF line ends
    // compare equal to the plain strings. Text after the last '\n' is not kept; the probe ends
    // each line with one.
    for (char c : probe.out) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// Only a whole line matches: "icon_groups=1" is not found in "icon_groups=10".
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Reads the face from the image's resources and keeps only .face from the result.
program_face face_of(const fs::path& file) {
    image_file image(file);
    return read_program_face(image.source()).face;
}

// The container runs the program it carries under Wine, which leaves its
// report: "installer=acme" for the installer, the probe's lines for the probe.
std::vector<std::string> run_report(const wine_runner& runner, const fs::path& container, const fs::path& temp) {
    // Starts the container with /S, using temp as the directory passed in the launch request,
    // which is created first. The returned report lines are what the carried program left.
    fs::create_directories(temp);
    const launch_outcome outcome = runner.run({container, {"/S"}, {}, temp});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    return outcome.report;
}

// The search is for "\n" + line, so each wanted line must start a line after the first one. An
// empty list checks only the exit status.
void expect_verifies(const fs::path& container, const std::vector<std::string>& wanted_lines) {
    const program_result verified = sfxpack({"verify", container.string()});
    EXPECT_EQ(verified.status, 0) << verified.err;
    for (const std::string& line : wanted_lines)
        EXPECT_NE(verified.out.find("\n" + line), std::string::npos) << line << "\n" << verified.out;
}

// A prefix that stops before the version numbers, so it matches through expect_verifies whatever
// the launcher's version is.
const std::string launcher_version_line =
    "version: the launcher's own: \"Self-extracting installer launcher\" (product \"sfx\"";

}  // namespace

TEST(ContainerFace, WearsARealInstallersIconAndVersionAsWrestoolAndWindowsReadThemAndStillRunsAndSigns) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "tree");
    // The installer carries the three-image icon from make_icon and the Acme version strings.
    const fs::path installer = make_installer(dir.path(), make_icon(dir.path()));
    fs::copy_file(installer, dir / "tree/setup.exe");
    const program_result packed = pack(dir / "tree", dir / "setup.exe");
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");

    // Byte for byte the installer's: the icon group, every image it names,
    // the version information.
    const program_face installer_face = face_of(installer);
    // ASSERT, because icon is dereferenced below.
    ASSERT_TRUE(installer_face.icon);
    EXPECT_EQ(installer_face.icon->images.size(), 3u);
    // Types 14, 3 and 16 are the Windows group icon, icon and version resource types. The
    // container's group is taken without a name; the installer's is taken by the group name read
    // from it.
    EXPECT_EQ(raw_resource(dir / "setup.exe", "14"),
              raw_resource(installer, "14", std::to_string(installer_face.icon->name)));
    // Each image must keep its own id, so the group's references still point at the same pictures.
    for (const icon_image& icon : installer_face.icon->images)
        EXPECT_EQ(raw_resource(dir / "setup.exe", "3", std::to_string(icon.id)),
                  raw_resource(installer, "3", std::to_string(icon.id)));
    EXPECT_EQ(raw_resource(dir / "setup.exe", "16"), raw_resource(installer, "16"));

    // Checks the same face as Windows reads it through the version API and ExtractIconExW, beyond
    // the raw bytes.
    const std::vector<std::string> seen = face_as_windows_sees_it(runner, dir / "setup.exe");
    for (const char* line : {"FileDescription=Acme Widget Setup", "ProductName=Acme Widget",
                             "CompanyName=Acme Corporation", "FileVersion=2.4.1", "ProductVersion=2.4",
                             "icon_groups=1", "large_icon=32x32"})
        EXPECT_TRUE(has(seen, line)) << line;

    // The installer's "installer=acme" line shows the carried program, not only its face, came
    // through.
    EXPECT_EQ(lines_starting(run_report(runner, dir / "setup.exe", dir / "temp"), "installer="),
              std::vector<std::string>{"acme"});
    const std::vector<std::string> face_lines = {
        "icon: from the program (setup.exe), 3 images",
        "version: from the program (setup.exe): \"Acme Widget Setup\" (product \"Acme Widget\", company \"Acme "
        "Corporation\", file version \"2.4.1\", product version \"2.4\")"};
    expect_verifies(dir / "setup.exe", face_lines);
    const program_result listed = sfxpack({"list", "-l", (dir / "setup.exe").string()});
    // Position 0: the long listing starts with the execution level, then the icon line, then the
    // version line. asInvoker follows from the installer's RequestExecutionLevel user.
    EXPECT_EQ(listed.out.find("execution level: asInvoker\n" + face_lines[0] + "\n" + face_lines[1] + "\n"), 0u)
        << listed.out;

    // Signed after packing, it verifies, to osslsigncode and to sfxpack.
    code_signer::shared().sign(dir / "setup.exe", dir / "signed.exe");
    // Signing after packing must leave a file that both the signer and sfxpack accept with the
    // face unchanged.
    EXPECT_TRUE(code_signer::shared().verifies(dir / "signed.exe"));
    expect_verifies(dir / "signed.exe", face_lines);
}

TEST(ContainerFace, KeepsTheLaunchersOwnWhereTheProgramHasNoneOrTheUserAsks) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "probe");
    // The probe has neither an icon nor version information.
    fs::copy_file(runner.probe(), dir / "probe/setup.exe");
    fs::create_directories(dir / "installer");
    fs::copy_file(make_installer(dir.path(), make_icon(dir.path())), dir / "installer/setup.exe");
    // report_line is the prefix that proves the carried program ran: the probe reports "arg="
    // lines, while the installer writes "installer=".
    struct row {
        const char* name;
        fs::path tree;
        std::vector<std::string> options;
        const char* report_line;
    } rows[] = {
        {"a program without icon or version", dir / "probe", {}, "arg="},
        {"--keep-launcher-resources", dir / "installer", {"--keep-launcher-resources"}, "installer="},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The container is named after the tree directory (probe.exe, installer.exe), so each row
        // gets its own file and temp directory.
        const fs::path container = dir / (r.tree.filename().string() + ".exe");
        const program_result packed = pack(r.tree, container, r.options);
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.err, "");
        // No icon group at all, which is what the launcher's own face carries.
        EXPECT_FALSE(face_of(container).icon);
        // The version resource must be byte for byte the launcher's.
        EXPECT_EQ(raw_resource(container, "16"), raw_resource(SFXMAIN_EXE, "16"));
        const std::vector<std::string> seen = face_as_windows_sees_it(runner, container);
        EXPECT_TRUE(has(seen, "FileDescription=Self-extracting installer launcher"));
        EXPECT_TRUE(has(seen, "icon_groups=0"));
        expect_verifies(container, {"icon: the launcher's own (none)", launcher_version_line});
        EXPECT_FALSE(lines_starting(run_report(runner, container, dir / ("temp-" + container.stem().string())),
                                    r.report_line)
                         .empty());
    }
}

TEST(ContainerFace, TakesEveryImageOfAnIconFileAndRefusesWhatIsNoIcon) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "tree");
    fs::copy_file(runner.probe(), dir / "tree/setup.exe");
    const fs::path icon = make_icon(dir.path());
    // An explicit --icon on a program with no face of its own.
    const program_result packed = pack(dir / "tree", dir / "setup.exe", {"--icon", icon.string()});
    ASSERT_EQ(packed.status, 0) << packed.err;

    // wrestool runs in the scratch directory, so extracted.ico lands there.
    const program_result extracted =
        tool({WRESTOOL_PATH, "-x", "--type=14", "-o", "extracted.ico", "setup.exe"}, dir.path());
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // Images are compared in order, so the three pictures must keep the icon file's order.
    const icon_group given = read_icon_file(read_file(icon)), taken = read_icon_file(read_file(dir / "extracted.ico"));
    ASSERT_EQ(taken.images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(taken.images[i].data, given.images[i].data);
    EXPECT_TRUE(has(face_as_windows_sees_it(runner, dir / "setup.exe"), "icon_groups=1"));
    expect_verifies(dir / "setup.exe", {"icon: neither the program's nor the launcher's own (3 images)",
                                        launcher_version_line});

    // icon16.png is one of the PNGs make_icon left in dir. A PNG is not an icon directory, so pack
    // must fail with status 1, give this exact message and write no output file.
    const program_result refused = pack(dir / "tree", dir / "refused.exe", {"--icon", (dir / "icon16.png").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "sfxpack: " + (dir / "icon16.png").string() +
                               ": --icon takes an .ico file: the icon file is no icon directory\n");
    EXPECT_FALSE(fs::exists(dir / "refused.exe"));
}

TEST(ContainerFace, WarnsOfAMalformedProgramFaceAndKeepsTheLaunchersOwnForIt) {
    const wine_runner runner;
    scratch_dir dir;
    const std::string program = read_file(runner.probe());
    const program_face launcher = face_of(SFXMAIN_EXE);
    bool ran = false;
    for (const malformed_face& r : malformed_faces()) {
        SCOPED_TRACE(r.name);
        // The tree is rebuilt for each case, so only this case's malformed program is packed.
        const fs::path tree = dir / "tree", container = dir / "setup.exe";
        fs::remove_all(tree);
        fs::create_directories(tree);
        write_file(tree / "setup.exe", with_malformed_face(program, r));
        // A tree that cannot be read hides the program's manifest too, and
        // with it the level it asks for: that refusal is not this test's.
        const program_result packed = pack(tree, container, {"--execution-level", "invoker"});
        ASSERT_EQ(packed.status, 0) << packed.err;
        // rfind at 0 checks that the warning starts with the prefix and the program's path.
        EXPECT_EQ(packed.err.rfind("sfxpack: warning: " + (tree / "setup.exe").string() + ": ", 0), 0u) << packed.err;
        EXPECT_NE(packed.err.find(r.problem), std::string::npos) << packed.err;
        EXPECT_NE(packed.err.find("; the launcher's own stays\n"), std::string::npos) << packed.err;
        // Exactly one line on standard error: a single warning per malformed program.
        EXPECT_EQ(std::count(packed.err.begin(), packed.err.end(), '\n'), 1) << packed.err;

        const program_face worn = face_of(container);
        // r.icon tells whether the container must still end with an icon group for this case.
        EXPECT_EQ(worn.icon.has_value(), r.icon);
        // Some version resource is expected in every case, either the program's or the launcher's.
        ASSERT_TRUE(worn.version);
        EXPECT_EQ(read_version_strings(worn.version->data).file_description,
                  r.version ? "Acme Widget Setup" : "Self-extracting installer launcher");
        expect_verifies(container, {});
        // Only the first case is run under Wine; the remaining cases are checked by their bytes
        // and by verify.
        if (!ran) {
            ran = true;
            EXPECT_FALSE(lines_starting(run_report(runner, container, dir / "temp"), "arg=").empty());
        }
    }
}

TEST(ContainerFace, OneTreeGivesTheSameBytesTwiceAndWithSfxpackExe) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "tree");
    fs::copy_file(make_installer(dir.path(), make_icon(dir.path())), dir / "tree/setup.exe");
    // Two packs of the same tree must give identical bytes, so nothing that varies between runs
    // ends up in the container.
    ASSERT_EQ(pack(dir / "tree", dir / "first.exe").status, 0);
    ASSERT_EQ(pack(dir / "tree", dir / "second.exe").status, 0);
    EXPECT_EQ(read_file(dir / "first.exe"), read_file(dir / "second.exe"));
    // The Windows build of sfxpack, run under Wine with native paths, must produce the same bytes
    // as the host build.
    const program_result windows = on_windows({WINE_PATH, SFXPACK_EXE, "pack", "--stub", runner.native(SFXMAIN_EXE),
                                               "-o", runner.native(dir / "windows.exe"),
                                               runner.native(dir / "tree")});
    ASSERT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(read_file(dir / "windows.exe"), read_file(dir / "first.exe"));
    // This confirms that the compared containers wear the installer's face, so the sameness covers
    // resources rebuilt from it.
    EXPECT_TRUE(face_of(dir / "first.exe").icon);
}
