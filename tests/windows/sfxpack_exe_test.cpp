// sfxpack.exe, the container tool built for Windows, run under Wine and held
// against the Linux tool: the same container from the same tree and launcher,
// and the same answers from list, verify and extract.

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/code_signer.h"
#include "support/container_fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "wine_runner.h"

namespace fs = boost::filesystem;

namespace {

// Runs a Windows build under Wine with a fixed environment: the test's own prefix, Wine debug
// output off, and a UTF-8 LC_CTYPE so that non-ASCII names pass through unchanged. The working
// directory is "/", and 120 is passed to run_program as its last argument.
program_result windows_tool(const std::vector<std::string>& args, const std::string& tool = SFXPACK_EXE) {
    std::vector<std::string> argv = {WINE_PATH, tool};
    argv.insert(argv.end(), args.begin(), args.end());
    // Wine maps Unix file names and arguments through the Unix character set.
    return run_program(argv, {"PATH=/usr/bin:/bin", "HOME=/root",
                              std::string("WINEPREFIX=") + WINEPREFIX_PATH, "WINEDEBUG=-all",
                              "LC_CTYPE=C.UTF-8"},
                       "/", 120);
}

program_result linux_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SFXPACK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Only LC_CTYPE is set, the same UTF-8 locale the Wine runs get, so any difference in output
    // comes from the tools and not from the locale.
    return run_program(argv, {"LC_CTYPE=C.UTF-8"});
}

// Every directory ("/" suffix) and file (its bytes) under root.
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        // Cutting the root's length plus one strips the root and its separator: for a root of
        // /s/t, /s/t/a/b becomes "a/b". Since maps compare keys and values, a missing, extra or
        // changed entry makes two trees differ.
        const std::string relative = it->path().string().substr(root.string().size() + 1);
        found[relative + (fs::is_directory(it->path()) ? "/" : "")] =
            fs::is_directory(it->path()) ? "" : read_file(it->path());
    }
    return found;
}

}  // namespace

TEST(WindowsTool, PacksTheLinuxToolsBytesAndAgreesWithItOnListVerifyAndExtract) {
    const wine_runner runner;
    scratch_dir dir;
    // Names no single code page holds: Latin, Greek, Cyrillic and Han side
    // by side, and a character beyond the Basic Multilingual Plane (a
    // surrogate pair in UTF-16); the tree's own directory is one of them.
    const fs::path tree = dir / "Ünï Ωμέγα 日本 😀";
    fs::create_directories(tree);
    fs::copy_file(runner.probe(), tree / "setup.exe");
    write_file(tree / "Ωμέγα/файл.dll", "library");
    write_file(tree / "Ωμέγα/😀 émoji.txt", "text");
    write_file(tree / "日本/rivorev.conf", "conf");
    // An empty directory must also survive packing and extraction; contents records it as "пусто/"
    // with no bytes.
    fs::create_directories(tree / "пусто");

    // No --stub: the tool takes the launcher beside it.
    const program_result pack =
        windows_tool({"pack", "-o", runner.native(dir / "windows.exe"), runner.native(tree)});
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.out, "program: setup.exe\nexecution level: asInvoker\n");
    const program_result linux_pack = linux_tool(
        {"pack", "--stub", SFXMAIN_EXE, "-o", (dir / "linux.exe").string(), tree.string()});
    ASSERT_EQ(linux_pack.status, 0) << linux_pack.err;
    // Both tools must write byte-identical containers from the same tree and the same launcher.
    EXPECT_EQ(read_file(dir / "windows.exe"), read_file(dir / "linux.exe"));

    for (const std::vector<std::string>& command : {std::vector<std::string>{"--help"}, {"--version"},
                                                     {"pack", "--help"}}) {
        SCOPED_TRACE(command.back());
        EXPECT_EQ(windows_tool(command).out, linux_tool(command).out);
    }
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list"}, {"list", "--long"}, {"verify"}}) {
        SCOPED_TRACE(command.back());
        std::vector<std::string> on_windows = command, on_linux = command;
        on_windows.push_back(runner.native(dir / "windows.exe"));
        on_linux.push_back((dir / "linux.exe").string());
        const program_result windows = windows_tool(on_windows);
        const program_result linux = linux_tool(on_linux);
        EXPECT_EQ(windows.status, 0) << windows.err;
        EXPECT_EQ(windows.status, linux.status);
        EXPECT_EQ(windows.out, linux.out);
        if (command[0] == "list") {
            // List output separates names with a backslash, and the name holding a surrogate pair
            // must come through whole.
            EXPECT_NE(windows.out.find("Ωμέγα\\😀 émoji.txt\n"), std::string::npos) << windows.out;
        }
        // This holds for every command, verify included, so each output must name at least one
        // entry of the Greek directory.
        EXPECT_NE(windows.out.find("Ωμέγα"), std::string::npos) << windows.out;
    }

    const program_result extract =
        windows_tool({"extract", runner.native(dir / "windows.exe"), runner.native(dir / "out-windows")});
    ASSERT_EQ(extract.status, 0) << extract.err;
    ASSERT_EQ(linux_tool({"extract", (dir / "linux.exe").string(), (dir / "out-linux").string()}).status, 0);
    // Both extractions must reproduce the source tree exactly, down to the empty directory and the
    // non-BMP names.
    EXPECT_EQ(contents(dir / "out-windows"), contents(tree));
    EXPECT_EQ(contents(dir / "out-linux"), contents(tree));
}

// The manifest reader keeps its own stack: a depth that overflowed the
// Windows tool's (1 MiB) stack is one line, for a program's manifest and for a
// launcher's alike.
TEST(WindowsTool, AManifestNestedTwentyThousandDeepIsOneLineNeverAStackOverflow) {
    const wine_runner runner;
    scratch_dir dir;
    // 20000 levels lies far beyond the 256 the message allows; with a recursive reader this depth
    // is what overflowed the Windows stack.
    const std::string deep = pe_image_with_manifest(nested_manifest(20000));
    const std::string why = "its manifest is too deep: elements nest more than 256 deep";

    write_file(dir / "tree/setup.exe", deep);
    const program_result packed = windows_tool(
        {"pack", "--stub", runner.native(SFXMAIN_EXE), "-o", runner.native(dir / "out.exe"),
         runner.native(dir / "tree")});
    EXPECT_EQ(packed.status, 1);
    // One line, naming the program: "sfxpack: <program>: <why>; <hint>".
    const std::string hint = ": " + why + "; --execution-level chooses the level instead\n";
    // The first newline must be the last character, so the error is a single line.
    EXPECT_EQ(packed.err.find('\n'), packed.err.size() - 1) << packed.err;
    // The error must end with "setup.exe" followed by the hint; the 9 is the length of
    // "setup.exe". Whatever path comes before the name is left unchecked.
    EXPECT_EQ(packed.err.rfind("setup.exe" + hint), packed.err.size() - hint.size() - 9) << packed.err;
    // A refused pack must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir / "out.exe"));

    const std::string container = runner.native(dir / "deep.exe");
    // Here the deep image is the launcher and the carried program is minimal, so verify runs into
    // the deep manifest in the launcher and not in the program.
    write_file(dir / "deep.exe", container_builder(deep).file(L"setup.exe", minimal_pe_image()).build());
    const program_result verified = windows_tool({"verify", container});
    EXPECT_EQ(verified.status, 1);
    const std::string problem = ": the launcher's manifest: " + why + ", so its level cannot be checked\n";
    EXPECT_EQ(verified.err.find('\n'), verified.err.size() - 1) << verified.err;
    EXPECT_EQ(verified.err.rfind(problem), verified.err.size() - problem.size()) << verified.err;
    // List still succeeds and reports the level as unknown, with the reason, on its first line.
    const program_result listed = windows_tool({"list", "-l", container});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')), "execution level: unknown (" + why + ")");
}

// The digest check is the system's own CryptoAPI on Windows and libcrypto on
// Linux: both must call the same files intact or changed, in the same words.
TEST(WindowsTool, ChecksSignatureDigestsAsTheLinuxToolDoes) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "tree");
    fs::copy_file(runner.probe(), dir / "tree/setup.exe");
    write_file(dir / "tree/data.txt", "payload bytes");
    ASSERT_EQ(linux_tool({"pack", "--stub", SFXMAIN_EXE, "-o", (dir / "unsigned.exe").string(),
                          (dir / "tree").string()})
                  .status,
              0);
    const code_signer& signer = code_signer::shared();
    signer.sign(dir / "unsigned.exe", dir / "signed.exe");
    // The second signing uses different options, giving a file with more than one signature for
    // the "signed twice" rows.
    signer.sign(dir / "signed.exe", dir / "twice.exe", {"sha1", true});
    const std::string signed_bytes = read_file(dir / "signed.exe");
    // Both searches start at the item's bytes, so they find positions after the payload. The
    // catalogue position is the item's name in UTF-16. The other is the first place after the item
    // where the fixed byte pattern occurs; the last row flips a bit there.
    const std::size_t item = signed_bytes.find("payload bytes");
    const std::size_t catalogue_name = signed_bytes.find(std::string("d\0a\0t\0a\0", 8), item);
    const std::size_t signed_data_type =
        signed_bytes.find(std::string("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11), item);
    ASSERT_NE(catalogue_name, std::string::npos);
    ASSERT_NE(signed_data_type, std::string::npos);

    const std::size_t none = std::string::npos;
    struct row {
        const char* what;
        const char* file;
        // Rows with npos check the file as written; the others flip one bit at that offset and
        // expect verify to fail with status 1.
        std::size_t changed_byte;  // npos: none
        int status;
    };
    const std::vector<row> rows = {
        {"unsigned", "unsigned.exe", none, 0},
        {"signed, untouched", "signed.exe", none, 0},
        {"signed twice, untouched", "twice.exe", none, 0},
        {"a byte of an item", "signed.exe", item, 1},
        {"a byte of the catalogue", "signed.exe", catalogue_name, 1},
        {"a byte of the launcher's code", "signed.exe", 0x1000, 1},
        {"a byte of an item, signed twice", "twice.exe", item, 1},
        {"a signature that cannot be read", "signed.exe", signed_data_type, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string bytes = read_file(dir / r.file);
        if (r.changed_byte != none)
            bytes[r.changed_byte] ^= 1;
        // Every row writes to the same checked.exe, so the messages of different rows name the
        // same file.
        const fs::path file = dir / "checked.exe";
        write_file(file, bytes);
        const program_result windows = windows_tool({"verify", runner.native(file)});
        const program_result linux = linux_tool({"verify", file.string()});
        EXPECT_EQ(windows.status, r.status) << windows.err;
        EXPECT_EQ(linux.status, r.status) << linux.err;
        EXPECT_EQ(windows.out, linux.out);
        std::string windows_err = windows.err;
        // The Windows tool names the file by its native path. Replacing every occurrence with the
        // Unix path lets its stderr be compared with the Linux tool's word for word.
        for (std::size_t at; (at = windows_err.find(runner.native(file))) != std::string::npos;)
            windows_err.replace(at, runner.native(file).size(), file.string());
        EXPECT_EQ(windows_err, linux.err);
    }
}

TEST(WindowsTool, WithoutALauncherBesideItSaysWhereItLooked) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "bin");
    // The copied tool sits alone in bin, so looking beside itself finds no launcher. The error
    // must name the bin/sfxmain.exe path it tried, in native form.
    fs::copy_file(SFXPACK_EXE, dir / "bin/sfxpack.exe");
    fs::create_directories(dir / "tree");
    fs::copy_file(runner.probe(), dir / "tree/setup.exe");
    const program_result pack = windows_tool(
        {"pack", "-o", runner.native(dir / "out.exe"), runner.native(dir / "tree")},
        runner.native(dir / "bin/sfxpack.exe"));
    EXPECT_EQ(pack.status, 1);
    EXPECT_EQ(pack.err, "sfxpack: " + runner.native(dir / "bin/sfxmain.exe") +
                            ": no launcher is installed with sfxpack here; name one with --stub LAUNCHER\n");
    EXPECT_FALSE(fs::exists(dir / "out.exe"));

    // --stub still chooses, with a Windows path holding a drive and backslashes.
    const program_result chosen = windows_tool(
        {"pack", "--stub", runner.native(SFXMAIN_EXE), "-o", runner.native(dir / "out.exe"),
         runner.native(dir / "tree")},
        runner.native(dir / "bin/sfxpack.exe"));
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    const program_result linux_pack = linux_tool(
        {"pack", "--stub", SFXMAIN_EXE, "-o", (dir / "linux.exe").string(), (dir / "tree").string()});
    ASSERT_EQ(linux_pack.status, 0) << linux_pack.err;
    // With --stub given as a native path holding a drive and backslashes, the lone copy must still
    // produce the Linux tool's exact bytes.
    EXPECT_TRUE(read_file(dir / "out.exe") == read_file(dir / "linux.exe"));
}

TEST(WindowsTool, IsA32BitConsoleProgramThatNeedsOnlySystemLibraries) {
    const program_result dump = run_program({OBJDUMP_PATH, "-p", SFXPACK_EXE}, {});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("(PE32)"), std::string::npos);
    EXPECT_NE(dump.out.find("(Windows CUI)"), std::string::npos);
    // No time stamp: the same source gives the same bytes.
    EXPECT_NE(dump.out.find("Time/Date\t\tThu Jan  1 00:00:00 1970"), std::string::npos);
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll",
                                          "advapi32.dll", "shell32.dll", "crypt32.dll"};
    std::istringstream lines(dump.out);
    int imported = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("DLL Name: ");
        if (at == std::string::npos)
            continue;
        // The offset of 10 skips "DLL Name: ". Names are lowercased because import names may come
        // in any case, and each one must be in the system set.
        std::string name = line.substr(at + 10);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_TRUE(system.count(name)) << "imports " << name;
        ++imported;
    }
    // At least one import must be seen, so a change in the dump format cannot pass the test by
    // matching nothing.
    EXPECT_GT(imported, 0);
}

TEST(WindowsTool, RefusesAnOutputInsideTheTreeWhateverTheLetterCase) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "tree");
    fs::copy_file(runner.probe(), dir / "tree/setup.exe");
    // Windows, and Wine on its drives, take any letter case for the same name.
    std::string output = runner.native(dir / "tree/out.exe");
    // The whole native path is upper-cased, drive and directories included, so the tool must
    // compare paths without regard to letter case to see that the output lies in the tree.
    std::transform(output.begin(), output.end(), output.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const program_result pack = windows_tool(
        {"pack", "--stub", runner.native(SFXMAIN_EXE), "-o", output, runner.native(dir / "tree")});
    EXPECT_EQ(pack.status, 1);
    EXPECT_EQ(pack.err, "sfxpack: " + output + ": the output would lie inside the tree it packs\n");
    // Neither spelling of the output file may exist after the refusal.
    EXPECT_FALSE(fs::exists(dir / "tree/out.exe"));
    EXPECT_FALSE(fs::exists(dir / "tree/OUT.EXE"));
}
