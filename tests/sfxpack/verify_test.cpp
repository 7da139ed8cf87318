#include <functional>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sfxpack/tool_support.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// A container whose only fault is the one a case adds: it has a program, and
// its one file lies between the image (100 bytes) and the catalogue (at 102).
container_builder sound() {
    container_builder builder;
    builder.file(L"setup.exe", "MZ");
    return builder;
}

}  // namespace

TEST(Verify, FindsEachBrokenRule) {
    struct broken {
        const char* rule;
        std::string container;
        std::string complaint;  // the one problem line, after "sfxpack: FILE: "
    };
    const std::vector<broken> cases = {
        {"kind is f or d", sound().element({L"odd", 102, 'x', 0}).build(),
         "odd: unknown kind 120 ('x'): only f (a file) and d (a directory) exist"},
        {"offset not negative", sound().element({L"neg", -1, 'f', 0}).build(),
         "neg: negative offset -1"},
        {"size not negative", sound().element({L"neg", 100, 'f', -2}).build(),
         "neg: negative size -2"},
        {"data ends before the catalogue", sound().element({L"long", 100, 'f', 3}).build(),
         "long: its data (bytes 100 to 103) runs into the catalogue at 102"},
        {"data lies behind the image",
         container_builder(minimal_pe_image()).file(L"setup.exe", "MZ")
             .element({L"early", 0x200, 'f', 2}).build(),
         "early: its data begins at 512, inside the launcher's image, which ends at 1024"},
        {"path stays inside the workspace", sound().file(L"a\\..\\..\\escape", "x").build(),
         "a\\..\\..\\escape: the path leads outside the workspace"},
        {"path is not empty", sound().directory(L"").build(), "item 2: the path is empty"},
        {"names Windows can hold", sound().file(L"stream:name", "x").build(),
         "stream:name: the name holds a character Windows does not allow in file names"},
        {"directory before its contents", sound().file(L"d\\f", "x").directory(L"d").build(),
         "d\\f: its directory d is not listed before it"},
        {"no path twice, whatever the case",
         sound().file(L"readme.txt", "a").file(L"README.TXT", "b").build(),
         "README.TXT: the same path as readme.txt once letter case is ignored, as Windows does"},
        {"a program to start", container_builder().file(L"setup.ex_", "MZ").build(),
         "no .exe file, so the launcher would have no program to start"},
        {"a launcher manifest Windows can read",
         container_builder(pe_image_with_manifest("<assembly>")).file(L"setup.exe", "MZ").build(),
         "the launcher's manifest: its manifest is not well-formed XML (unexpected end of data), "
         "so Windows would not start it"},
        {"a container at all", std::string(300, 'x'),
         "not a container, or a damaged one (File read fail)"},
    };
    for (const broken& c : cases) {
        SCOPED_TRACE(c.rule);
        scratch_dir dir;
        const std::string file = (dir / "broken.exe").string();
        write_file(file, c.container);
        const program_result result = sfxpack({"verify", file});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(lines(result.err), std::vector<std::string>{"sfxpack: " + file + ": " + c.complaint});
    }
}

TEST(Verify, PassesWhatPackMakesSignedOrNot) {
    scratch_dir dir;
    // The first .exe in catalogue order is the program, "T" sorting before "b";
    // a0 sorts before a\b on Windows, where the separator is "\".
    write_file(dir / "tree/Tools/setup.EXE", "first program");
    write_file(dir / "tree/bin/setup.exe", "second program");
    write_file(dir / "tree/a/b/y.dll", std::string(70000, 'y'));
    write_file(dir / "tree/a0/x.dll", "x");
    write_file(dir / "tree/top.dll", "");
    write_file(dir / "tree/etc/rivorev.conf", "conf");
    write_file(dir / "tree/docs/\xC3\xA9t\xC3\xA9 notes.txt", "non-ASCII name");
    fs::create_directories(dir / "tree/empty");
    const std::string program = "program: Tools\\setup.EXE\n";
    const std::string rest =
        "PATH: <workspace>;<workspace>\\a0;<workspace>\\a\\b\n"
        "RIVOREV_DEPLOY: <workspace>\\etc\n"
        "items: 15 (7 files, 8 directories), 70046 bytes\n";

    write_file(dir / "pe-stub.exe", minimal_pe_image());
    const auto sign_with_osslsigncode = [&dir](const fs::path& container) {
        ASSERT_NE(std::string(OSSLSIGNCODE_PATH), "") << "osslsigncode is not installed";
        ASSERT_NE(std::string(OPENSSL_PATH), "") << "openssl is not installed";
        const std::vector<std::string> env{"PATH=/usr/bin:/bin"};
        const program_result key = run_program(
            {OPENSSL_PATH, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=sfxpack test",
             "-days", "1", "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
            env);
        ASSERT_EQ(key.status, 0) << key.err;
        const program_result sign = run_program(
            {OSSLSIGNCODE_PATH, "sign", "-certs", (dir / "cert.pem").string(), "-key",
             (dir / "key.pem").string(), "-in", container.string(), "-out", container.string() + ".signed"},
            env);
        ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
        fs::rename(container.string() + ".signed", container);
    };
    const auto append_certificate_table = [](const fs::path& container) {
        std::string bytes = read_file(container);
        bytes.append((8 - bytes.size() % 8) % 8, '\0');
        bytes.append(std::string(7544, 'C'));
        write_file(container, bytes);
    };

    struct variant {
        const char* name;
        std::string stub;
        std::function<void(const fs::path&)> sign;  // adds bytes behind the trailer
        std::string level;  // the line a Windows launcher adds
    };
    const std::string no_manifest = "execution level: none (the launcher has no manifest)\n";
    const std::vector<variant> variants = {
        {"unsigned", SFXMAIN_PATH, nullptr, ""},
        {"padding and a certificate table behind the trailer", SFXMAIN_PATH, append_certificate_table, ""},
        {"signed by osslsigncode", (dir / "pe-stub.exe").string(), sign_with_osslsigncode, no_manifest},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path container = dir / "container.exe";
        const program_result pack =
            sfxpack({"pack", "--stub", v.stub, "-o", container.string(), (dir / "tree").string()});
        ASSERT_EQ(pack.status, 0) << pack.err;
        EXPECT_EQ(pack.out, program + v.level);
        if (v.sign) {
            const std::uintmax_t packed_size = fs::file_size(container);
            v.sign(container);
            EXPECT_GT(fs::file_size(container), packed_size);
        }

        const program_result verify = sfxpack({"verify", container.string()});
        EXPECT_EQ(verify.status, 0) << verify.err;
        EXPECT_EQ(verify.out, program + v.level + rest);
        EXPECT_EQ(verify.err, "");
    }
}
