/*
 * Runs the sfxpack tool on scratch trees and checks both the containers it writes and the refusals
 * it gives. Each test builds its own scratch_dir and writes files into it. It then runs pack
 * through the sfxpack helper or run_program and compares the exit status, the exact stdout and
 * stderr text, and the files left on disk. The list and verify commands read a container back to
 * show its order, its chosen program and its face. Two tests preload a library through LD_PRELOAD:
 * one warps the clock, and one makes opening unreadable.bin fail partway through a pack.
 */
#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sfxpack/tool_support.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

// The same tree is packed twice, and a copy built a different way is packed once. All three must
// give identical bytes; list then shows the entry order.
TEST(Pack, SameTreeAndStubGiveTheSameBytes) {
    scratch_dir dir;
    const std::vector<std::string> files = {"setup.exe", "Zeta/one", "alpha/two", "alpha/Beta/three",
                                            "alpha/beta-2", "alpha/b", "m", "M0", "empty.txt"};
    // The same tree twice, made in opposite orders, at different depths, with
    // other times and permissions: nothing of that may reach the container.
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each file holds its own name as content, except empty.txt, which stays empty so that a
        // zero-length entry is covered.
        write_file(dir / "first/tree" / files[i], files[i] == "empty.txt" ? "" : files[i]);
        // The second copy is written in reverse order. With nine names, i = 0 writes empty.txt and
        // i = 8 writes setup.exe.
        const std::string& late = files[files.size() - 1 - i];
        const fs::path copy = dir / "second/deeper/tree" / late;
        write_file(copy, late == "empty.txt" ? "" : late);
        // Distinct timestamps and mode 0600 differ from the first tree, so a container that
        // recorded either one could not match.
        fs::last_write_time(copy, 1000000000 + static_cast<std::time_t>(i));
        chmod(copy.c_str(), 0600);
    }
    // An empty directory in each tree; it must still be packed, and list shows it as void.
    fs::create_directories(dir / "first/tree/void");
    fs::create_directories(dir / "second/deeper/tree/void");
    // A directory mode that differs from the first tree's must not reach the container either.
    chmod((dir / "second/deeper/tree/alpha").c_str(), 0700);

    // Packs the given tree with the POSIX launcher into the named file and returns that file's
    // bytes for comparison.
    const auto pack = [&dir](const std::string& tree, const std::string& out) {
        const program_result result =
            sfxpack({"pack", "--stub", SFXMAIN_PATH, "-o", (dir / out).string(), (dir / tree).string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return read_file(dir / out);
    };
    const std::string container = pack("first/tree", "1.exe");
    EXPECT_EQ(pack("first/tree", "2.exe"), container);
    EXPECT_EQ(pack("second/deeper/tree", "3.exe"), container);

    // The program first, then ascending UTF-16 units at every level, each
    // directory before its contents, whatever order the file system lists
    // them in.
    const program_result list = sfxpack({"list", (dir / "1.exe").string()});
    // Ordering is by UTF-16 unit value: 'M' (0x4D) comes before 'Z' (0x5A), which comes before 'a'
    // (0x61). So M0 and Zeta precede every lower-case name. Inside alpha, Beta precedes b, and b
    // precedes its extension beta-2. Paths are joined with backslashes.
    EXPECT_EQ(list.out,
              "setup.exe\nM0\nZeta\nZeta\\one\nalpha\nalpha\\Beta\nalpha\\Beta\\three\nalpha\\b\n"
              "alpha\\beta-2\nalpha\\two\nempty.txt\nm\nvoid\n");
}

// Each case breaks one rule that pack checks before writing. The whole scratch directory is
// recorded with tree_contents beforehand and compared afterwards, so not even an empty file or a
// temporary may appear.
TEST(Pack, RefusesBeforeWritingAnything) {
    struct refusal {
        const char* name;
        std::vector<std::string> files;
        std::string output;      // relative to the scratch directory
        std::string complaint;   // what stderr must say, after "sfxpack: "
    };
    const std::vector<refusal> cases = {
        {"no program to start", {"tree/readme.txt", "tree/bin/tool.dll"}, "out/setup.exe",
         "TREE: no .exe file, so the launcher would have no program to start "
         "(--allow-no-program packs it all the same)"},
        {"names Windows takes for one", {"tree/setup.exe", "tree/Bin/a.dll", "tree/bin/b.dll"},
         "out/setup.exe", "TREE/bin: the same path as TREE/Bin once letter case is ignored, as Windows does"},
        {"output inside the tree", {"tree/setup.exe"}, "tree/out/setup.exe",
         "SCRATCH/tree/out/setup.exe: the output would lie inside the tree it packs"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        for (const std::string& file : c.files)
            write_file(dir / file, "bytes");
        fs::copy_file(SFXMAIN_PATH, dir / "stub");
        // The output's directory exists up front, so the refusal cannot come from a missing
        // directory.
        fs::create_directories(dir / "out");
        // The snapshot is taken after the stub and every file are in place; only what pack changes
        // can differ from it.
        const auto before = tree_contents(dir.path());

        const std::string tree = (dir / "tree").string();
        const program_result result =
            sfxpack({"pack", "--stub", (dir / "stub").string(), "-o", (dir / c.output).string(), tree});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        std::string complaint = c.complaint;
        // The TREE and SCRATCH placeholders become real paths, which are known only once the
        // scratch directory exists. Every occurrence is replaced, since the case-clash complaint
        // names TREE twice.
        for (const auto& [token, value] : {std::pair<std::string, std::string>{"TREE", tree},
                                          {"SCRATCH", dir.path().string()}}) {
            for (std::size_t at; (at = complaint.find(token)) != std::string::npos;)
                complaint.replace(at, token.size(), value);
        }
        EXPECT_EQ(result.err, "sfxpack: " + complaint + "\n");
        EXPECT_EQ(tree_contents(dir.path()), before);
    }
}

// Each case adds one thing a container cannot carry to a tree that would otherwise pack. Only the
// end of stderr is compared, because the start names the offending path, which differs case by
// case.
TEST(Pack, RefusesWhatAContainerCannotCarry) {
    struct refusal {
        const char* name;
        std::function<void(const fs::path& tree)> make;
        std::string complaint;  // the end of what stderr says
    };
    const std::vector<refusal> cases = {
        {"symbolic link", [](const fs::path& t) { fs::create_symlink("setup.exe", t / "link.exe"); },
         "symbolic links cannot be packed\n"},
        {"special file", [](const fs::path& t) { mkfifo((t / "pipe").c_str(), 0600); },
         "only regular files and directories can be packed\n"},
        {"character Windows refuses", [](const fs::path& t) { write_file(t / "a:b", "x"); },
         "the name holds a character Windows does not allow in file names\n"},
        {"trailing dot", [](const fs::path& t) { write_file(t / "name.", "x"); },
         "Windows drops a trailing dot or space from file names\n"},
        {"device name", [](const fs::path& t) { write_file(t / "sub/nul.txt", "x"); },
         "the name is reserved for a device on Windows\n"},
        {"device name, spaced and with a superscript digit",
         [](const fs::path& t) { write_file(t / "COM\xc2\xb9 .log", "x"); },
         "the name is reserved for a device on Windows\n"},
        {"console device", [](const fs::path& t) { write_file(t / "conout$", "x"); },
         "the name is reserved for a device on Windows\n"},
        {"short-name alias beside its long name",
         [](const fs::path& t) {
             // A long name beside a file spelt as the short name Windows could give it. The
             // complaint says one would overwrite the other.
             write_file(t / "docs/Program Files.txt", "long");
             write_file(t / "docs/PROGRA~1.TXT", "alias");
         },
         "this name as its short name; the one would overwrite the other\n"},
        {"signed launcher",
         [](const fs::path& t) { write_file(t.parent_path() / "stub", with_certificate_table(minimal_pe_image(), "sig")); },
         "the launcher is signed; pack an unsigned launcher and sign the container instead\n"},
        {"not UTF-8", [](const fs::path& t) { write_file(t / "\xff.txt", "x"); },
         "the name is not valid UTF-8\n"},
        {"past 2 GiB", [](const fs::path& t) {
             write_file(t / "big.bin", "");
             // Resizing to 2^31 bytes makes a sparse file, so the limit is crossed without writing
             // 2 GiB. With setup.exe's 7 bytes, the payload is 2^31 + 7 bytes, past the limit.
             fs::resize_file(t / "big.bin", std::uintmax_t(1) << 31);  // sparse
         },
         "the payload would pass 2 GiB, the format's limit\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "tree/setup.exe", "program");
        fs::copy_file(SFXMAIN_PATH, dir / "stub");
        // make runs after the stub is copied, so the signed-launcher case overwrites that stub
        // with a PE image carrying a certificate table.
        c.make(dir / "tree");
        const program_result result = sfxpack(
            {"pack", "--stub", (dir / "stub").string(), "-o", (dir / "out.exe").string(),
             (dir / "tree").string()});
        EXPECT_EQ(result.status, 1);
        // This guards the substr below, which would throw if stderr were shorter than the expected
        // ending.
        ASSERT_GE(result.err.size(), c.complaint.size());
        EXPECT_EQ(result.err.substr(result.err.size() - c.complaint.size()), c.complaint);
        // Nothing at the output path, and no temporary file beside it.
        for (fs::directory_iterator it(dir.path()), end; it != end; ++it)
            EXPECT_TRUE(it->path().filename() == "tree" || it->path().filename() == "stub")
                << it->path();
    }
}

// A tree without a .exe packs only with --allow-no-program, and then prints nothing. verify needs
// the same flag: it gives status 1 without it and reports no program with it.
TEST(Pack, AllowNoProgramPacksATreeWithoutOne) {
    scratch_dir dir;
    write_file(dir / "tree/readme.txt", "text");
    const std::string out = (dir / "out").string();
    const program_result pack = sfxpack(
        {"pack", "--allow-no-program", "--stub", SFXMAIN_PATH, "-o", out, (dir / "tree").string()});
    EXPECT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.out + pack.err, "");
    EXPECT_EQ(sfxpack({"verify", out}).status, 1);
    const program_result verify = sfxpack({"verify", "--allow-no-program", out});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_EQ(lines(verify.out).at(0), "program: none");
}

// Progress goes to stderr only when stderr is a terminal and the pack runs past a quiet time. Here
// the warped clock stretches the large pack past that time.
TEST(Pack, ShowsProgressOnATerminalOnly) {
    scratch_dir dir;
    fs::copy_file(SFXMAIN_PATH, dir / "stub");
    write_file(dir / "small/setup.exe", "MZ");
    write_file(dir / "large/setup.exe", "MZ");
    write_file(dir / "large/data.bin", std::string(16 << 20, 'd'));
    // Under the warp every clock reading is 100 ms later than the one before,
    // so the large pack outlasts the quiet time; the small one runs on the
    // real clock and ends well within it.
    const std::string warp = "LD_PRELOAD=" CLOCK_WARP_PATH;
    const auto pack = [&dir](const std::string& tree) {
        return std::vector<std::string>{"pack", "--stub", (dir / "stub").string(), "-o",
                                        (dir / (tree + ".exe")).string(), (dir / tree).string()};
    };

    // The first argument says whether stderr is a terminal; only this run should draw the progress
    // line.
    const std::string terminal = sfxpack_stderr_on(true, pack("large"), {warp});
    EXPECT_NE(terminal.find("\rpacking: "), std::string::npos) << terminal;
    // The whole container: the launcher (larger in a sanitizer build) and 16 MiB of data.
    char total[32];
    // The expected total is the container's own size in MiB with one decimal; for example,
    // 17825792 bytes prints as " MiB of 17.0 MiB".
    std::snprintf(total, sizeof total, " MiB of %.1f MiB",
                  static_cast<double>(fs::file_size(dir / "large.exe")) / (1 << 20));
    EXPECT_NE(terminal.find(total), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" MiB (100%)"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("B/s"), std::string::npos) << terminal;
    // The line is wiped once the pack is done.
    ASSERT_EQ(terminal.back(), '\r') << terminal;
    // The last '\r' ends the wiped line, and the one before it starts that line. Everything
    // between must be spaces, so find_first_not_of from just past it lands on the final '\r'.
    const std::size_t wipe = terminal.rfind('\r', terminal.size() - 2);
    EXPECT_EQ(terminal.find_first_not_of(' ', wipe + 1), terminal.size() - 1) << terminal;

    // There must be no progress when stderr is not a terminal, even under the warp, and none for a
    // short pack on the real clock.
    EXPECT_EQ(sfxpack_stderr_on(false, pack("large"), {warp}), "");
    EXPECT_EQ(sfxpack_stderr_on(true, pack("small"), {}), "");
}

// sfxpack is copied into prefix/bin and run from there, so without --stub it looks for
// prefix/share/sfx/sfxmain.exe. Renaming prefix to moved shows the lookup follows the binary's
// location.
TEST(Pack, WithoutStubTakesTheLauncherInstalledWithTheToolWhereverTheTreeIsMoved) {
    scratch_dir dir;
    // Canonical, so the paths in expected messages carry no symbolic link and match the ones the
    // tool reports.
    const fs::path root = fs::canonical(dir.path());
    write_file(root / "tree/setup.exe", "MZ");
    fs::create_directories(root / "prefix/bin");
    fs::copy_file(SFXPACK_PATH, root / "prefix/bin/sfxpack");
    // The copy must be executable, since run_program starts it directly.
    fs::permissions(root / "prefix/bin/sfxpack", fs::owner_all);
    const auto pack = [&root](const std::string& prefix, std::vector<std::string> options) {
        std::vector<std::string> argv = {(root / prefix / "bin/sfxpack").string(), "pack"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-o", (root / "out.exe").string(), (root / "tree").string()});
        return run_program(argv, {});
    };

    const program_result missing = pack("prefix", {});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "sfxpack: " + (root / "prefix/share/sfx/sfxmain.exe").string() +
                               ": no launcher is installed with sfxpack here; name one with --stub LAUNCHER\n");
    EXPECT_FALSE(fs::exists(root / "out.exe"));

    // The installed one a Windows launcher, the one named a POSIX one.
    write_file(root / "prefix/share/sfx/sfxmain.exe", windows_launcher_image());
    // The installed launcher is a Windows one, which starts only a PE image, so setup.exe becomes
    // a real one.
    write_file(root / "tree/setup.exe", minimal_pe_image());
    fs::rename(root / "prefix", root / "moved");
    const program_result installed = pack("moved", {});
    EXPECT_EQ(installed.status, 0) << installed.err;
    // MZ marks the installed Windows launcher, and ELF below marks the named POSIX launcher; each
    // shows which stub was taken.
    EXPECT_EQ(read_file(root / "out.exe").substr(0, 2), "MZ");

    const program_result chosen = pack("moved", {"--stub", SFXMAIN_PATH});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(read_file(root / "out.exe").substr(0, 4), "\x7f" "ELF");
}

// Only the .exe files nearest the top are candidates. Among them, setup.exe or install.exe in any
// letter case wins, and a single nearest one wins whatever its name. The chosen program is listed
// first. With --program, its directories come just before it, and the rest follow in the usual
// order.
TEST(Pack, PutsTheProgramTheAuthorMeantFirst) {
    scratch_dir dir;
    // The installer bytes are written to every program in the cases, so each one counts as a real
    // Windows program.
    const std::string installer = nsis_installer(dir / "nsis");
    write_file(dir / "launcher.exe", windows_launcher_image());
    struct choice {
        const char* name;
        std::vector<std::string> files;  // each a real installer
        std::vector<std::string> options;
        std::string program;
        std::string listed;              // what list prints: the program and its directories first
    };
    const std::vector<choice> cases = {
        {"setup.exe among the programs nearest the top",
         {"setup.exe", "redist/vc_redist.x86.exe", "Uninstall.exe"}, {}, "setup.exe",
         "setup.exe\nUninstall.exe\nredist\nredist\\vc_redist.x86.exe\n"},
        {"the one nearest the top, whatever it is called",
         {"_tools/helper.exe", "Prereqs/dotnet.exe", "product/bin/x.exe", "Product.exe"}, {}, "Product.exe",
         "Product.exe\nPrereqs\nPrereqs\\dotnet.exe\n_tools\n_tools\\helper.exe\nproduct\nproduct\\bin\n"
         "product\\bin\\x.exe\n"},
        {"install.exe in any letter case", {"INSTALL.EXE", "readme.exe"}, {}, "INSTALL.EXE", "INSTALL.EXE\nreadme.exe\n"},
        {"--program with its directories before it",
         {"setup.exe", "redist/vc_redist.x86.exe", "Uninstall.exe"}, {"--program", "redist/vc_redist.x86.exe"},
         "redist\\vc_redist.x86.exe", "redist\nredist\\vc_redist.x86.exe\nUninstall.exe\nsetup.exe\n"},
        {"--program with backslashes, deeper",
         {"setup.exe", "a/b/c.exe", "a/z.txt"}, {"--program", "a\\b\\c.exe"}, "a\\b\\c.exe",
         "a\na\\b\na\\b\\c.exe\na\\z.txt\nsetup.exe\n"},
    };
    for (const choice& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "tree");
        for (const std::string& file : c.files)
            write_file(dir / "tree" / file, installer);
        const std::string out = (dir / "out.exe").string();
        std::vector<std::string> args = {"pack", "--stub", (dir / "launcher.exe").string(), "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((dir / "tree").string());
        const program_result pack = sfxpack(args);
        ASSERT_EQ(pack.status, 0) << pack.err;
        // pack names its choice on its first line, and verify must read the same choice back from
        // the container.
        EXPECT_EQ(lines(pack.out).at(0), "program: " + c.program);
        EXPECT_EQ(sfxpack({"list", out}).out, c.listed);
        const program_result verify = sfxpack({"verify", out});
        EXPECT_EQ(verify.status, 0) << verify.err;
        EXPECT_EQ(lines(verify.out).at(0), "program: " + c.program);
    }
}

// Refusals when pack cannot choose a program or cannot use the chosen one. A deeper setup.exe is
// no candidate beside nearer programs. --program must match a file's exact letter case, and must
// name a file whose name ends in .exe.
TEST(Pack, RefusesAProgramItCannotChooseOrTheLauncherCannotStart) {
    struct refusal {
        const char* name;
        std::map<std::string, std::string> files;  // "PE" for a real installer
        std::vector<std::string> options;
        std::string complaint;  // after "sfxpack: "; TREE for the tree's path
    };
    const std::vector<refusal> cases = {
        {"equally near, none of them setup.exe", {{"a.exe", "PE"}, {"Uninstall.exe", "PE"}, {"x/setup.exe", "PE"}},
         {}, "TREE: which program should the launcher start? Uninstall.exe, a.exe are equally near the top; "
             "name one with --program PATH"},
        {"both setup.exe and install.exe", {{"setup.exe", "PE"}, {"install.exe", "PE"}}, {},
         "TREE: which program should the launcher start? install.exe, setup.exe are equally near the top; "
         "name one with --program PATH"},
        {"--program that is not there", {{"setup.exe", "PE"}}, {"--program", "Setup.exe"},
         "TREE: --program Setup.exe: no such file in the tree (give its path inside the tree)"},
        {"--program naming a directory", {{"bin/setup.exe", "PE"}}, {"--program", "bin"},
         "TREE: --program bin: a directory, not a program"},
        {"--program naming no .exe", {{"setup.exe", "PE"}, {"setup.msi", "PE"}}, {"--program", "setup.msi"},
         "TREE: --program setup.msi: the launcher starts only a file named *.exe"},
        {"a text file named setup.exe", {{"setup.exe", "@echo off"}}, {},
         "TREE/setup.exe: the launcher cannot start it: not a Windows program (no PE image)"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const std::string installer = nsis_installer(dir / "nsis");
        write_file(dir / "launcher.exe", windows_launcher_image());
        for (const auto& [file, bytes] : c.files)
            write_file(dir / "tree" / file, bytes == "PE" ? installer : bytes);
        const std::string tree = (dir / "tree").string();
        std::vector<std::string> args = {"pack", "--stub", (dir / "launcher.exe").string(), "-o",
                                         (dir / "out.exe").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(tree);
        const program_result result = sfxpack(args);
        EXPECT_EQ(result.status, 1);
        std::string complaint = c.complaint;
        // Only the first TREE is replaced; each complaint here holds it exactly once.
        complaint.replace(complaint.find("TREE"), 4, tree);
        EXPECT_EQ(result.err, "sfxpack: " + complaint + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}

// Every problem found in the tree is reported, one line each, before pack gives up; it does not
// stop at the first.
TEST(Pack, ReportsEveryProblemOfTheTreeAtOnce) {
    scratch_dir dir;
    write_file(dir / "tree/setup.exe", "program");
    write_file(dir / "tree/a:b", "x");
    write_file(dir / "tree/sub/nul.txt", "x");
    write_file(dir / "tree/Readme", "x");
    write_file(dir / "tree/README", "x");
    fs::create_symlink("setup.exe", dir / "tree/link.exe");
    const std::string tree = (dir / "tree").string();
    const auto pack = [&dir, &tree] {
        return sfxpack({"pack", "--stub", SFXMAIN_PATH, "-o", (dir / "out.exe").string(), tree});
    };
    const program_result few = pack();
    EXPECT_EQ(few.status, 1);
    EXPECT_EQ(lines(few.err),
              (std::vector<std::string>{
                  "sfxpack: " + tree + "/a:b: the name holds a character Windows does not allow in file names",
                  "sfxpack: " + tree + "/link.exe: symbolic links cannot be packed",
                  "sfxpack: " + tree + "/sub/nul.txt: the name is reserved for a device on Windows",
                  "sfxpack: " + tree + "/Readme: the same path as " + tree +
                      "/README once letter case is ignored, as Windows does"}));

    // A long list is cut short, with the count of the rest.
    for (int i = 0; i < 25; ++i)
        write_file(dir / "tree/many" / ("name" + std::to_string(100 + i) + "."), "x");
    // The 25 names ending in a dot bring the count to 4 + 25 = 29 problems. 20 are shown and one
    // line counts the other 9, which makes 21 lines.
    const std::vector<std::string> many = lines(pack().err);
    ASSERT_EQ(many.size(), 21u);
    EXPECT_EQ(many.back(), "sfxpack: " + tree + ": 9 more problems not shown");
}

// --stub must be the bare launcher. A plain file, another program, a launcher already carrying a
// payload, and the output path itself are each refused. The stub's bytes stay untouched in every
// case.
TEST(Pack, TakesOnlyABareLauncherAsStub) {
    scratch_dir dir;
    write_file(dir / "tree/setup.exe", "program");
    const std::string installer = nsis_installer(dir / "nsis");
    write_file(dir / "installer.exe", installer);
    write_file(dir / "text", "not a program");
    fs::copy_file(SFXMAIN_PATH, dir / "launcher");
    // A real container, packed from the POSIX launcher, serves as a stub that already carries
    // bytes behind its image.
    ASSERT_EQ(sfxpack({"pack", "--stub", SFXMAIN_PATH, "-o", (dir / "container").string(),
                       (dir / "tree").string()}).status, 0);
    struct refusal {
        const char* name;
        std::string stub;    // relative to the scratch directory, or absolute
        std::string output;  // relative to the scratch directory
        std::string complaint;  // after "sfxpack: STUB: ", or "sfxpack: OUT: "
    };
    const std::string taken = "--stub takes the launcher installed with sfxpack; this is ";
    // The container case expects the count of bytes behind the image to be the container's size
    // minus the bare launcher's size.
    const std::vector<refusal> cases = {
        {"a plain file", "text", "out", taken + "no program at all"},
        {"an installer", "installer.exe", "out",
         taken + "a Windows program, but not the launcher (its manifest does not name sfx.sfxmain)"},
        {"another program", SFXPACK_PATH, "out", taken + "a program, but not the launcher"},
        {"a container", "container", "out",
         "the launcher already carries " + std::to_string(fs::file_size(dir / "container") - fs::file_size(SFXMAIN_PATH)) +
             " bytes behind its image (a container?); pack the bare launcher"},
        {"the output itself", "launcher", "launcher", "the output is the launcher itself; write the container elsewhere"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Absolute stubs, such as the sfxpack build, are used as given; the others are relative to
        // the scratch directory.
        const std::string stub = c.stub.front() == '/' ? c.stub : (dir / c.stub).string();
        const std::string output = (dir / c.output).string();
        const std::string stub_before = read_file(stub);
        const program_result result = sfxpack({"pack", "--stub", stub, "-o", output, (dir / "tree").string()});
        EXPECT_EQ(result.status, 1);
        // When the stub and the output are the same file, the complaint names the output path;
        // otherwise it names the stub.
        EXPECT_EQ(result.err, "sfxpack: " + (c.stub == c.output ? output : stub) + ": " + c.complaint + "\n");
        // The stub is never written, even when it is also the output.
        EXPECT_EQ(read_file(stub), stub_before);
        if (c.stub != c.output)
            EXPECT_FALSE(fs::exists(output));
    }
}

TEST(Pack, TakesTheOutputAndTheTreeAsUsersNameThem) {
    scratch_dir dir;
    write_file(dir / "tree/setup.exe", "program");
    const std::string tree = (dir / "tree").string();
    const auto pack = [](const std::string& output, const std::string& from) {
        return sfxpack({"pack", "--stub", SFXMAIN_PATH, "-o", output, from});
    };

    // Missing directories of the output are made, as mkdir -p would.
    const program_result fresh = pack((dir / "dist/release/setup.exe").string(), tree);
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "dist/release/setup.exe"));

    // The tree reached by another name is still the tree.
    fs::create_symlink("tree", dir / "alias");
    const program_result inside = pack((dir / "alias/out/setup.exe").string(), tree);
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(inside.err, "sfxpack: " + (dir / "alias/out/setup.exe").string() +
                              ": the output would lie inside the tree it packs\n");
    // The output's missing directories are made only once the pack is accepted, so nothing appears
    // in the real tree.
    EXPECT_FALSE(fs::exists(dir / "tree/out"));

    const program_result missing = pack((dir / "out.exe").string(), (dir / "nowhere").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "sfxpack: " + (dir / "nowhere").string() + ": no such directory\n");

    const program_result empty = pack("", tree);
    // An empty -o is a usage error with status 2, unlike the status 1 of a refused pack.
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(lines(empty.err).at(0), "sfxpack: pack: -o/--output is empty: name the container to write");
}

// The preloaded library makes opening unreadable.bin fail with EIO. big.bin (3 MiB) sorts before
// it in data, so the failure comes after writing has begun.
TEST(Pack, AFailureHalfWayLeavesTheOldOutputAsItWas) {
    scratch_dir dir;
    write_file(dir / "tree/setup.exe", "program");
    write_file(dir / "tree/data/big.bin", std::string(3 << 20, 'b'));
    write_file(dir / "tree/data/unreadable.bin", "the disk fails here");
    write_file(dir / "out.exe", "the container of yesterday");
    const program_result result = run_program(
        {SFXPACK_PATH, "pack", "--stub", SFXMAIN_PATH, "-o", (dir / "out.exe").string(), (dir / "tree").string()},
        {"LD_PRELOAD=" FAILING_OPEN_PATH});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "sfxpack: " + (dir / "tree/data/unreadable.bin").string() + ": Input/output error\n");
    // The old output keeps its bytes, and no temporary file stays beside it.
    EXPECT_EQ(read_file(dir / "out.exe"), "the container of yesterday");
    // Nothing left beside it either.
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir.path()), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.exe", "tree"}));
}

// The container's mode is 0777 less the umask: 022 gives 0755, and 0 gives 0777. Neither the
// stub's special bits (07000) nor its own narrower permissions reach the container, as the 0500
// stub shows.
TEST(Pack, TheContainerIsAnExecutableUnderTheUmaskNeverTakingTheStubsSpecialBits) {
    struct row {
        mode_t stub_mode;
        mode_t umask;
        mode_t container_mode;
    };
    // A stub with every bit set, as one on a file system without permissions
    // shows, and one the owner alone may run.
    const std::vector<row> rows = {
        {07777, 022, 0755}, {07777, 027, 0750}, {07777, 077, 0700}, {0700, 002, 0775}, {0500, 0, 0777}};
    for (const row& r : rows) {
        // std::to_string prints the modes in decimal, so 07777 shows as 4095 in the trace.
        SCOPED_TRACE(std::to_string(r.stub_mode) + " " + std::to_string(r.umask));
        scratch_dir dir;
        write_file(dir / "tree/setup.exe", "MZ");
        write_file(dir / "stub", read_file(SFXMAIN_PATH));
        ASSERT_EQ(chmod((dir / "stub").c_str(), r.stub_mode), 0);
        // The mask is set only around the pack and restored right after, so later rows and tests
        // run under the old one.
        const mode_t before = umask(r.umask);
        const program_result result = sfxpack(
            {"pack", "--stub", (dir / "stub").string(), "-o", (dir / "out.exe").string(),
             (dir / "tree").string()});
        umask(before);
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat info;
        ASSERT_EQ(stat((dir / "out.exe").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, r.container_mode);
    }
}
