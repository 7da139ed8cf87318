// The launcher as Windows meets it: the manifest and version information in
// its image, no export table, the execution level pack gives it from real
// NSIS installers, and the protected workspace of an elevated run (Wine runs
// every program with an elevated administrator token).

#include <cstdint>
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "execution_level.h"
#include "sfx_version.h"
#include "support/code_signer.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "wine_runner.h"

namespace fs = boost::filesystem;

namespace {

std::vector<std::string> tool_environment() {
    const char* path = std::getenv("PATH");
    const char* home = std::getenv("HOME");
    return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
            std::string("HOME=") + (home ? home : "/root")};
}

program_result tool(const std::vector<std::string>& argv) {
    return run_program(argv, tool_environment());
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The value of one String of a version resource: its UTF-16 key, padding to
// a 32-bit boundary, then its UTF-16 value up to the terminator.
std::string version_string(const std::string& resource, const std::string& key) {
    std::size_t at = resource.find(utf16(key) + std::string(2, '\0'));
    if (at == std::string::npos)
        return "<no " + key + ">";
    at += 2 * key.size() + 2;
    at = (at + 3) / 4 * 4;
    std::string value;
    for (; at + 1 < resource.size() && (resource[at] || resource[at + 1]); at += 2)
        value += resource[at];
    return value;
}

// An NSIS installer that writes its command line and directory to the report
// the runner reads, in %TMP%.
fs::path make_installer(const scratch_dir& dir, const std::string& name, const std::string& level) {
    fs::create_directories(dir / "installers");
    const fs::path script = dir / "installers" / (name + ".nsi");
    write_file(script, "Unicode true\n"
                       "Name \"" + name + "\"\n"
                       "OutFile \"" + name + ".exe\"\n"
                       "RequestExecutionLevel " + level + "\n"
                       "SilentInstall silent\n"
                       "Section\n"
                       "  FileOpen $0 \"$TEMP\\probe-report.txt\" w\n"
                       "  FileWrite $0 \"installer=" + name + "$\\n\"\n"
                       "  FileWrite $0 \"cmdline=$CMDLINE$\\n\"\n"
                       "  FileWrite $0 \"cwd=$EXEDIR$\\n\"\n"
                       "  FileClose $0\n"
                       "SectionEnd\n");
    const program_result made = run_program({MAKENSIS_PATH, "-V2", script.string()}, tool_environment(),
                                            (dir / "installers").string());
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    return dir / "installers" / (name + ".exe");
}

// Packs a tree that holds only the installer, as a user does, with the real sfxpack.
program_result pack(const scratch_dir& dir, const fs::path& installer, const fs::path& container,
                    const std::vector<std::string>& options = {}) {
    const fs::path tree = dir / ("tree-" + container.stem().string());
    fs::create_directories(tree / "bin");
    fs::copy_file(installer, tree / "bin/setup.exe", fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {SFXPACK_PATH, "pack", "--stub", SFXMAIN_EXE, "-o", container.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree.string());
    return tool(args);
}

}  // namespace

TEST(LauncherImage, CarriesItsManifestAndVersionInformation) {
    const program_result listed = tool({WRESTOOL_PATH, "-l", SFXMAIN_EXE});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("--type=24 --name=1 "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("--type=16 --name=1 "), std::string::npos) << listed.out;  // RT_VERSION

    const std::string manifest = tool({WRESTOOL_PATH, "-x", "--raw", "--type=24", "--name=1", SFXMAIN_EXE}).out;
    EXPECT_EQ(requested_level(manifest), execution_level::as_invoker);
    for (const char* wanted : {
             "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
             ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>",
             ">true</longPathAware>",
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
    // The room for the longest level, which pack relies on.
    EXPECT_EQ(with_level(manifest, execution_level::require_administrator).size(), manifest.size());

    const std::string version = tool({WRESTOOL_PATH, "-x", "--raw", "--type=version", SFXMAIN_EXE}).out;
    const std::size_t fixed = version.find("\xBD\x04\xEF\xFE");
    ASSERT_NE(fixed, std::string::npos) << "no VS_FIXEDFILEINFO";
    const std::uint32_t major_minor = SFX_VERSION_MAJOR << 16 | SFX_VERSION_MINOR;
    const std::uint32_t patch = SFX_VERSION_PATCH << 16;
    EXPECT_EQ(u32_at(version, fixed + 8), major_minor);    // file version
    EXPECT_EQ(u32_at(version, fixed + 12), patch);
    EXPECT_EQ(u32_at(version, fixed + 16), major_minor);   // product version
    EXPECT_EQ(u32_at(version, fixed + 20), patch);
    EXPECT_EQ(version_string(version, "ProductName"), "sfx");
    EXPECT_EQ(version_string(version, "FileDescription"), "Self-extracting installer launcher");
    EXPECT_EQ(version_string(version, "FileVersion"), SFX_VERSION);
    EXPECT_EQ(version_string(version, "ProductVersion"), SFX_VERSION);
    EXPECT_EQ(version_string(version, "OriginalFilename"), "sfxmain.exe");
}

TEST(LauncherImage, HasNoExportTable) {
    const program_result dump = tool({OBJDUMP_PATH, "-p", SFXMAIN_EXE});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("Entry 0 00000000 00000000 Export Directory"), std::string::npos);
    EXPECT_EQ(dump.out.find("The Export Tables"), std::string::npos);
}

TEST(InstallerLevel, FollowsRealInstallersAndTheOptionAndEachContainerRunsItsInstaller) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    const fs::path admin = make_installer(dir, "admin", "admin");
    const fs::path highest = make_installer(dir, "highest", "highest");
    const fs::path user = make_installer(dir, "user", "user");

    struct packing {
        const char* name;
        fs::path installer;
        std::vector<std::string> options;
        std::string level;
    };
    const std::vector<packing> cases = {
        {"admin", admin, {}, "requireAdministrator"},
        {"highest", highest, {}, "highestAvailable"},
        {"user", user, {}, "asInvoker"},
        {"no manifest", runner.probe(), {}, "asInvoker"},
        {"admin as invoker", admin, {"--execution-level", "invoker"}, "asInvoker"},
        {"user as admin", user, {"--execution-level", "admin"}, "requireAdministrator"},
    };
    for (const packing& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path container = dir / (std::regex_replace(c.name, std::regex(" "), "-") + ".exe");
        const program_result packed = pack(dir, c.installer, container, c.options);
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.out, "program: bin\\setup.exe\nexecution level: " + c.level + "\n");
        const program_result listed = tool({SFXPACK_PATH, "list", "-l", container.string()});
        EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')), "execution level: " + c.level);

        fs::remove(dir / "temp/probe-report.txt");
        const launch_request request{container, {"/S"}, {}, dir / "temp"};
        const launch_outcome outcome = runner.run(request);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.message, "");
        EXPECT_TRUE(outcome.workspaces_left.empty());
        const std::vector<std::string> cmdline = lines_starting(outcome.report, "cmdline=");
        ASSERT_EQ(cmdline.size(), 1u) << "the installer did not run";
        EXPECT_EQ(cmdline[0], runner.command_line(request) + " /I \"" + runner.native(dir.path()) + "\"");
    }
}

TEST(InstallerLevel, ChangesNoImageByteButTheLevelAndTheChecksumAndSurvivesSigning) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    const fs::path admin = make_installer(dir, "admin", "admin");
    // Without the installer's face the level is written in place; a face
    // rebuilds the resources, which the container face tests hold.
    ASSERT_EQ(pack(dir, admin, dir / "admin.exe", {"--keep-launcher-resources"}).status, 0);

    const std::string launcher = read_file(SFXMAIN_EXE);
    const std::string container = read_file(dir / "admin.exe");
    const std::size_t value = launcher.find("level=\"asInvoker\"") + 7;
    const std::size_t next = launcher.find("uiAccess", value);
    const std::size_t checksum = u32_at(launcher, 0x3C) + 24 + 64;
    ASSERT_NE(value, std::string::npos);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < launcher.size(); ++i) {
        if (container.at(i) == launcher[i])
            continue;
        ++changed;
        EXPECT_TRUE((i >= value && i < next) || (i >= checksum && i < checksum + 4)) << "byte " << i;
    }
    EXPECT_GT(changed, 11u);
    // osslsigncode names a calculated checksum only when the stored one differs.
    const program_result unsigned_check = tool({OSSLSIGNCODE_PATH, "verify", "-in", (dir / "admin.exe").string()});
    EXPECT_EQ(unsigned_check.out.find("Calculated PE checksum"), std::string::npos) << unsigned_check.out;

    // Signing comes after packing: the signature covers the level.
    code_signer::shared().sign(dir / "admin.exe", dir / "signed.exe");
    EXPECT_TRUE(code_signer::shared().verifies(dir / "signed.exe"));
    const program_result verified = tool({SFXPACK_PATH, "verify", (dir / "signed.exe").string()});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("\nexecution level: requireAdministrator\n"), std::string::npos) << verified.out;

    const launch_outcome outcome = runner.run({dir / "signed.exe", {"/S"}, {}, dir / "temp"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(lines_starting(outcome.report, "installer="), std::vector<std::string>{"admin"});
}

TEST(ElevatedWorkspace, IsOpenToSystemAndAdministratorsOnly) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    ASSERT_EQ(pack(dir, runner.probe(), dir / "probe.exe").status, 0);
    const launch_outcome outcome = runner.run({dir / "probe.exe", {}, {}, dir / "temp"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    const std::vector<std::string> dacl = lines_starting(outcome.report, "cwd_dacl=");
    ASSERT_EQ(dacl.size(), 1u) << "the installer did not run";
    // Windows keeps the DACL as given: protected, inheritable, SYSTEM and
    // Administrators. Wine keeps no DACL: it maps one onto the Unix mode and
    // makes one up from the mode when asked, so what it can show is that no
    // one but SYSTEM and the owner has any access (a workspace made without
    // the DACL lets Everyone read).
    static const std::regex wine_form(R"(D:\(A;OICI;FA;;;SY\)\(A;OICI;FA;;;S-1-5-21-[0-9-]+\))");
    EXPECT_TRUE(dacl[0] == "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" || std::regex_match(dacl[0], wine_form))
        << dacl[0];
}
