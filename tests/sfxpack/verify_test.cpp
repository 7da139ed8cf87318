/*
 * Tests of "sfxpack verify" run the real tool on containers that are either put together in memory
 * with container_builder or packed from a tree on disk, then changed byte by byte or signed
 * through code_signer::shared(). They compare exit status, standard output and standard error line
 * for line. A problem comes out on standard error as "sfxpack: FILE: problem" with status 1, and a
 * file that passes gives a report on standard output with status 0. Where a signed file is changed
 * on purpose, the signing tool's own verdict is checked as well, to confirm that each case really
 * is what it claims to be.
 */
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sfxpack/tool_support.h"
#include "support/code_signer.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// A container whose only fault is the one a case adds: it has a program, and
// its one file lies between the image (100 bytes) and the catalogue (at 102).
container_builder sound() {
    // Each call returns a new builder by value, so the faults one case adds never leak into
    // another case.
    container_builder builder;
    builder.file(L"setup.exe", "MZ");
    return builder;
}

std::string arm64_program() {
    std::string image = minimal_pe_image();
    // The two bytes are stored low byte first, so '\x64' followed by '\xAA' reads as 0xAA64. The
    // case "a program for x86 or x64" expects this value back in the complaint.
    image[0x44] = '\x64';  // the machine field: 0xAA64
    image[0x45] = '\xAA';
    return image;
}

const std::vector<std::string> bare_environment{"PATH=/usr/bin:/bin"};

// line equals pattern, each '*' in it standing for a number: one the size of a
// signature decides.
bool matches_with_numbers(const std::string& line, const std::string& pattern) {
    // at walks through line while the loop walks through pattern. Example: "holds * bytes" matches
    // "holds 12 bytes" because '*' consumes "12". It does not match "holds  bytes", because the
    // digit run there is empty. It does not match "holds 12 bytes!", because both strings must end
    // together.
    std::size_t at = 0;
    for (char expected : pattern) {
        if (expected == '*') {
            // find_first_not_of returns npos when digits run to the end of line, and min clamps
            // that result to the line's length.
            const std::size_t digits_end = std::min(line.find_first_not_of("0123456789", at), line.size());
            if (digits_end == at)
                return false;
            at = digits_end;
        } else if (at >= line.size() || line[at++] != expected) {
            return false;
        }
    }
    return at == line.size();
}

}  // namespace

TEST(Verify, FindsEachBrokenRule) {
    struct broken {
        const char* rule;
        std::string container;
        // The expected text always begins with the element's own path, or with "item N" when the
        // path is empty.
        std::string complaint;  // the one problem line, after "sfxpack: FILE: "
    };
    // Elements are given as {path, offset, kind, size}. The numbers follow sound()'s layout:
    // offset 100 with size 3 covers bytes 100 to 103, which passes the catalogue at 102, and 0x200
    // is the 512 in the "early" complaint. The wstring built with an explicit length of 6 keeps
    // its NUL, which a bare literal would cut off. Each case must yield exactly one problem line
    // and nothing on standard output.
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
         container_builder(windows_launcher_image()).file(L"setup.exe", minimal_pe_image())
             .element({L"early", 0x200, 'f', 2}).build(),
         "early: its data begins at 512, inside the launcher's image, which ends at " +
             std::to_string(windows_launcher_image().size())},
        {"path stays inside the workspace", sound().file(L"a\\..\\..\\escape", "x").build(),
         "a\\..\\..\\escape: the path leads outside the workspace"},
        {"path is not empty", sound().directory(L"").build(), "item 2: the path is empty"},
        {"names Windows can hold", sound().file(L"stream:name", "x").build(),
         "stream:name: the name holds a character Windows does not allow in file names"},
        {"no NUL, where Windows cuts a name", sound().file(std::wstring(L"a\0.txt", 6), "x").build(),
         "a\\x00.txt: the name holds a character Windows does not allow in file names"},
        {"no device, whatever follows it", sound().directory(L"sub").file(L"sub\\nul:", "x").build(),
         "sub\\nul:: the name is reserved for a device on Windows (\"nul:\")"},
        {"no short-name alias beside its long name",
         sound().file(L"longfilename.txt", "a").file(L"LONGFI~1.TXT", "b").build(),
         "LONGFI~1.TXT: Windows may give longfilename.txt this name as its short name; the one would "
         "overwrite the other"},
        {"directory before its contents", sound().file(L"d\\f", "x").directory(L"d").build(),
         "d\\f: its directory d is not listed before it"},
        {"no path twice, whatever the case",
         sound().file(L"readme.txt", "a").file(L"README.TXT", "b").build(),
         "README.TXT: the same path as readme.txt once letter case is ignored, as Windows does"},
        {"a program to start", container_builder().file(L"setup.ex_", "MZ").build(),
         "no .exe file, so the launcher would have no program to start"},
        {"a launcher manifest Windows can read",
         container_builder(pe_image_with_manifest("<assembly>")).file(L"setup.exe", minimal_pe_image()).build(),
         "the launcher's manifest: its manifest is not well-formed XML (line 1: the element assembly is not "
         "closed), "
         "so Windows would not start it"},
        {"names that show as they are, C1 controls", sound().file(L"a\u009B2Jb.txt", "x").build(),
         "a\\u009B2Jb.txt: the name holds a control character that changes how text around it is shown"},
        {"names that show as they are, bidirectional overrides", sound().file(L"x\u202Etxt.exe", "x").build(),
         "x\\u202Etxt.exe: the name holds a control character that changes how text around it is shown"},
        {"the launcher in front of the payload",
         container_builder(minimal_pe_image()).file(L"setup.exe", minimal_pe_image()).build(),
         "the image in front of the payload is a Windows program, but not the launcher (its manifest does not "
         "name sfx.sfxmain)"},
        {"a program the Windows launcher can start",
         container_builder(windows_launcher_image()).file(L"setup.exe", "@echo off").build(),
         "setup.exe: the launcher cannot start it: not a Windows program (no PE image)"},
        {"a program for x86 or x64",
         container_builder(windows_launcher_image()).file(L"setup.exe", arm64_program()).build(),
         "setup.exe: the launcher cannot start it: a PE image for machine 0xAA64, where only x86 and x64 "
         "programs can start"},
        {"a container at all", std::string(300, 'x'),
         "not a container: no program and no payload"},
    };
    for (const broken& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case gets a fresh scratch directory, so no file from one case stays behind for the
        // next.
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
    // a0 sorts before a\b on Windows, where the separator is "\".
    write_file(dir / "tree/Tools/setup.EXE", minimal_pe_image());
    write_file(dir / "tree/bin/tool.exe", "second program");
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
        "items: 15 (7 files, 8 directories), 71057 bytes\n"
        "signed: ";

    write_file(dir / "pe-stub.exe", windows_launcher_image());
    const auto sign_with_osslsigncode = [](const fs::path& container) { code_signer::shared().sign(container); };
    const auto append_certificate_table = [](const fs::path& container) {
        std::string bytes = read_file(container);
        // The padding brings the size up to a multiple of 8, so a 1001-byte file gets 7 zero bytes
        // and becomes 1008 bytes, before the 7544 bytes of table.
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
    const std::string as_invoker = "execution level: asInvoker\n";
    // Only the variant with the PE launcher stub expects the "execution level" line after the
    // program line when it is packed.
    const std::vector<variant> variants = {
        {"unsigned", SFXMAIN_PATH, nullptr, ""},
        {"padding and a certificate table behind the trailer", SFXMAIN_PATH, append_certificate_table, ""},
        {"signed by osslsigncode", (dir / "pe-stub.exe").string(), sign_with_osslsigncode, as_invoker},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path container = dir / "container.exe";
        const program_result pack =
            sfxpack({"pack", "--stub", v.stub, "-o", container.string(), (dir / "tree").string()});
        ASSERT_EQ(pack.status, 0) << pack.err;
        EXPECT_EQ(pack.out, program + v.level);
        if (v.sign) {
            // Signing must make the file grow; otherwise the variant would verify the same bytes
            // as the unsigned case.
            const std::uintmax_t packed_size = fs::file_size(container);
            v.sign(container);
            EXPECT_GT(fs::file_size(container), packed_size);
        }

        std::string signed_line = "no (its content cannot be checked: the format has no checksum)\n";
        // A file that does not begin with "MZ" is expected to be reported as unsigned. For one
        // that does, the expected line comes from certificate_table_of: a 7544-byte table in a
        // 20000-byte file would give "at 12456".
        if (const std::string bytes = read_file(container); bytes.compare(0, 2, "MZ") == 0) {
            const std::string table = certificate_table_of(bytes);
            signed_line = "yes, a certificate table of " + std::to_string(table.size()) + " bytes at " +
                          std::to_string(bytes.size() - table.size()) + ", signature digest matches (SHA-256)\n";
        }
        const program_result verify = sfxpack({"verify", container.string()});
        EXPECT_EQ(verify.status, 0) << verify.err;
        // This launcher has neither icon nor version information of its own.
        const std::string face = v.level.empty() ? "" : "icon: the launcher's own (none)\nversion: none\n";
        EXPECT_EQ(verify.out, program + v.level + face + rest + signed_line);
        EXPECT_EQ(verify.err, "");
    }
}

TEST(Verify, ASignedContainerHoldsNothingButItsSignatureInTheCertificateTable) {
    scratch_dir dir;
    // The base is a launcher image plus a one-program payload, signed once, and it is the same
    // base for hidden.exe and behind.exe.
    write_file(dir / "signed.exe", container_builder(windows_launcher_image()).file(L"setup.exe", minimal_pe_image()).build());
    code_signer::shared().sign(dir / "signed.exe");
    const std::string signed_file = read_file(dir / "signed.exe");

    // A second payload appended and taken into the table: the signature holds.
    const std::string hidden = container_builder(signed_file).file(L"hidden.exe", "MZ").build();
    // The trailer is the last 32 bytes of the grown file, so it starts at 32 bytes before the end,
    // and its complaint names that offset.
    const std::size_t hidden_trailer = hidden.size() - 32;
    // The table is stretched from the end of the signed file so that it covers the appended
    // payload, and the signing tool still accepts the result.
    write_file(dir / "hidden.exe", grow_certificate_table(hidden, signed_file.size()));
    ASSERT_TRUE(code_signer::shared().verifies(dir / "hidden.exe"));
    // The same bytes left behind the table.
    write_file(dir / "behind.exe", hidden);
    // A table of the right shape without a signature in it.
    const std::string forged = with_certificate_table(
        container_builder(windows_launcher_image()).file(L"setup.exe", minimal_pe_image()).build(), std::string(64, 'S'));
    // forged carries a 64-byte table with no signature in it, so verify gets past the table's
    // shape and fails only on its content.
    write_file(dir / "forged.exe", forged);

    struct row {
        const char* file;
        std::vector<std::string> complaints;  // after "sfxpack: FILE: "; '*' for a number
    };
    const std::vector<row> rows = {
        {"hidden.exe",
         {"the certificate table holds * bytes its signatures do not need, from * on: the signature does not "
          "cover them",
          "the certificate table hides a container trailer at " + std::to_string(hidden_trailer) +
              ": a payload there is not covered by the signature, and the launcher ignores it"}},
        {"behind.exe",
         {std::to_string(hidden.size() - signed_file.size()) + " bytes (" + std::to_string(signed_file.size()) +
          " to " + std::to_string(hidden.size()) + ") follow the certificate table, outside the signature"}},
        {"forged.exe",
         {"the certificate table's entry at " + std::to_string(forged.size() - certificate_table_of(forged).size()) +
          " holds no signature",
          "the signature cannot be checked: signature 1 is not a PKCS #7 message"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string file = (dir / r.file).string();
        const program_result result = sfxpack({"verify", file});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> got = lines(result.err);
        // The count must match first, so that the loop below never indexes past the end of
        // complaints.
        ASSERT_EQ(got.size(), r.complaints.size()) << result.err;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(matches_with_numbers(got[i], "sfxpack: " + file + ": " + r.complaints[i])) << got[i];
        // What the signature covers is still read, as the launcher reads it.
        const program_result listed = sfxpack({"list", file});
        // In all three files, listing shows only the payload under the signature, so hidden.exe
        // never shows up.
        EXPECT_EQ(listed.out, "setup.exe\n");
    }
}

TEST(Verify, TellsAByteChangedAfterSigningWhereverItIsAndPassesWhatIsIntact) {
    scratch_dir dir;
    write_file(dir / "tree/setup.exe", minimal_pe_image());
    write_file(dir / "tree/data.txt", "payload bytes");
    write_file(dir / "pe-stub.exe", windows_launcher_image());
    ASSERT_EQ(sfxpack({"pack", "--stub", (dir / "pe-stub.exe").string(), "-o", (dir / "packed.exe").string(),
                       (dir / "tree").string()})
                  .status,
              0);
    const code_signer& signer = code_signer::shared();
    signer.sign(dir / "packed.exe", dir / "signed.exe");
    // A second signature, by another digest, nested in the first one.
    signer.sign(dir / "signed.exe", dir / "twice.exe", {"sha1", true});

    const std::string signed_bytes = read_file(dir / "signed.exe");
    const std::size_t item = signed_bytes.find("payload bytes");
    // The catalogue holds each path as UTF-16: a changed letter of a name
    // still reads as a catalogue, only a wrong one.
    const std::size_t catalogue_name = signed_bytes.find(std::string("d\0a\0t\0a\0", 8), item);
    const std::size_t image = 0x300;  // in the image's one section
    ASSERT_NE(item, std::string::npos);
    ASSERT_NE(catalogue_name, std::string::npos);

    const std::string changed = "the file changed after it was signed: its digest differs from the one in ";
    struct row {
        const char* what;
        const char* file;
        std::size_t changed_byte;  // npos: none
        std::string verdict;       // the end of the "signed:" line, or the one problem
    };
    const std::size_t none = std::string::npos;
    // Untouched rows check the last line of the report; changed rows expect a single problem line,
    // which names every signature whose digest no longer matches.
    const std::vector<row> rows = {
        {"untouched", "signed.exe", none, "signature digest matches (SHA-256)"},
        {"signed twice, untouched", "twice.exe", none, "all 2 signature digests match (SHA-256, SHA-1)"},
        {"a byte of an item", "signed.exe", item, changed + "signature 1 (SHA-256)"},
        {"a byte of the catalogue", "signed.exe", catalogue_name, changed + "signature 1 (SHA-256)"},
        {"a byte of the image", "signed.exe", image, changed + "signature 1 (SHA-256)"},
        {"a byte of an item, signed twice", "twice.exe", item,
         changed + "signature 1 (SHA-256), signature 2 (SHA-1)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path file = dir / "checked.exe";
        std::string bytes = read_file(dir / r.file);
        if (r.changed_byte != none)
            bytes[r.changed_byte] ^= 1;
        write_file(file, bytes);
        // The signing tool's own verdict, to show the case is what it claims.
        EXPECT_EQ(signer.verifies(file), r.changed_byte == none);

        const program_result verify = sfxpack({"verify", file.string()});
        if (r.changed_byte == none) {
            EXPECT_EQ(verify.status, 0) << verify.err;
            const std::string table = certificate_table_of(bytes);
            EXPECT_EQ(lines(verify.out).back(), "signed: yes, a certificate table of " + std::to_string(table.size()) +
                                                    " bytes at " + std::to_string(bytes.size() - table.size()) +
                                                    ", " + r.verdict);
        } else {
            EXPECT_EQ(verify.status, 1);
            EXPECT_EQ(lines(verify.err), std::vector<std::string>{"sfxpack: " + file.string() + ": " + r.verdict});
        }
    }
}

TEST(Verify, SaysInOneLineWhyASignatureCannotBeRead) {
    scratch_dir dir;
    write_file(dir / "packed.exe", container_builder(windows_launcher_image()).file(L"setup.exe", minimal_pe_image()).build());
    const code_signer& signer = code_signer::shared();
    signer.sign(dir / "packed.exe", dir / "signed.exe");
    signer.sign(dir / "signed.exe", dir / "twice.exe", {"sha1", true});
    const std::string signed_data_type("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
    const std::string indirect_data_type("\x06\x0A\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04", 12);

    struct row {
        const char* what;
        const char* file;
        std::string near;        // the bytes changed: where they first occur in the table...
        // occurrence 1 searches once from the start of the table; 2 searches again from one byte
        // past the first hit, so it finds the nested signature's copy.
        std::size_t occurrence;  // ...or, from 2, where they occur again
        // Offset 0 changes the first byte of the match. Offsets 10 and 11 are the last bytes of
        // the 11-byte and the 12-byte strings.
        std::size_t offset;      // the byte changed among them
        std::string problem;
    };
    const std::vector<row> rows = {
        {"a tag of the message", "signed.exe", signed_data_type, 1, 0,
         "signature 1 is not a PKCS #7 message"},
        {"not SignedData", "signed.exe", signed_data_type, 1, 10, "signature 1 is not a PKCS #7 message"},
        {"content that is no file digest", "signed.exe", indirect_data_type, 1, 11,
         "signature 1 signs no file digest (its content is not an SpcIndirectDataContent)"},
        {"a nested signature's tag", "twice.exe", signed_data_type, 2, 0, "signature 2 is not a PKCS #7 message"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string bytes = read_file(dir / r.file);
        // Searching from the start of the certificate table keeps any match in the image or the
        // payload from being changed.
        std::size_t at = bytes.size() - certificate_table_of(bytes).size();
        for (std::size_t n = 0; n < r.occurrence; ++n)
            at = bytes.find(r.near, at + (n ? 1 : 0));
        ASSERT_NE(at, std::string::npos);
        bytes[at + r.offset] ^= 1;
        const fs::path file = dir / "damaged.exe";
        write_file(file, bytes);
        const program_result verify = sfxpack({"verify", file.string()});
        EXPECT_EQ(verify.status, 1);
        // However the signature is damaged, exactly one line comes out, and it is prefixed "the
        // signature cannot be checked: ".
        EXPECT_EQ(lines(verify.err), std::vector<std::string>{"sfxpack: " + file.string() +
                                                              ": the signature cannot be checked: " + r.problem});
    }
}

TEST(Verify, ChecksSixteenSignaturesAndNoMore) {
    scratch_dir dir;
    const fs::path file = dir / "signed.exe";
    write_file(file, container_builder(windows_launcher_image()).file(L"setup.exe", minimal_pe_image()).build());
    const code_signer& signer = code_signer::shared();
    signer.sign(file);
    // The first signing plus the 15 nested ones from this loop (count 2 to 16) give exactly 16
    // signatures.
    for (int count = 2; count <= 16; ++count)
        signer.sign(file, {"sha256", true});
    const program_result sixteen = sfxpack({"verify", file.string()});
    EXPECT_EQ(sixteen.status, 0) << sixteen.err;
    EXPECT_NE(sixteen.out.find(", all 16 signature digests match (SHA-256, "), std::string::npos) << sixteen.out;

    // One more nested signature makes 17, so verify now refuses the file as a whole instead of
    // checking the signatures one by one.
    signer.sign(file, {"sha256", true});
    const program_result seventeen = sfxpack({"verify", file.string()});
    EXPECT_EQ(seventeen.status, 1);
    EXPECT_EQ(lines(seventeen.err),
              std::vector<std::string>{"sfxpack: " + file.string() +
                                       ": the signature cannot be checked: the file holds more than 16 signatures"});
}

TEST(Verify, ShortNameAliasesAreMatchedWithinTheirDirectoryToTheFirstLongName) {
    // Two long names an alias may stand for, aliases in their directory and in
    // another one, and alias-shaped names that stand for nothing here.
    const std::string container = sound()
                                      .directory(L"a")
                                      .directory(L"b")
                                      .file(L"a\\longfilename.txt", "1")
                                      .file(L"a\\longfilename2.txt", "2")
                                      .file(L"b\\LONGFI~1.TXT", "3")
                                      .file(L"a\\LONGFI~2.TXT", "4")
                                      .file(L"a\\lo1a2b~1.txt", "5")
                                      .file(L"a\\LONG~ABC.TXT", "6")
                                      .file(L"a\\OTHERF~1.TXT", "7")
                                      .file(L"a\\LONGFI~1.DOC", "8")
                                      .build();
    scratch_dir dir;
    const std::string file = (dir / "aliases.exe").string();
    write_file(file, container);
    const program_result result = sfxpack({"verify", file});
    EXPECT_EQ(result.status, 1);
    const std::string overwrite = ": Windows may give a\\longfilename.txt this name as its short name; the one "
                                  "would overwrite the other";
    // Each of the three complaints names a\longfilename.txt and never longfilename2.txt.
    // b\LONGFI~1.TXT, a\OTHERF~1.TXT and a\LONGFI~1.DOC produce no line at all.
    EXPECT_EQ(lines(result.err), (std::vector<std::string>{"sfxpack: " + file + ": a\\LONGFI~2.TXT" + overwrite,
                                                           "sfxpack: " + file + ": a\\lo1a2b~1.txt" + overwrite,
                                                           "sfxpack: " + file + ": a\\LONG~ABC.TXT" + overwrite}));
}
TEST(Verify, SaysWhatAFileThatIsNoContainerLooksLike) {
    scratch_dir dir;
    write_file(dir / "tree/setup.exe", "program");
    const fs::path container = dir / "container";
    // The container is packed in front of the launcher at SFXMAIN_PATH, so launcher.size() marks
    // where its payload begins.
    ASSERT_EQ(sfxpack({"pack", "--stub", SFXMAIN_PATH, "-o", container.string(), (dir / "tree").string()}).status, 0);
    const std::string packed = read_file(container);
    const std::string launcher = read_file(SFXMAIN_PATH);
    struct shape {
        const char* name;
        std::string bytes;
        std::string complaint;
    };
    const std::string no_payload = "no payload: this is a launcher or another program";
    const std::string cut = "the file ends early: incomplete download?";
    // The three cuts end 3 bytes into the payload, 40 bytes short of the whole container, and
    // halfway through the launcher image.
    const std::vector<shape> shapes = {
        {"the launcher itself", launcher, no_payload},
        {"a real installer", nsis_installer(dir / "nsis"), no_payload},
        {"a container cut in its payload", packed.substr(0, launcher.size() + 3), cut},
        {"a container cut in its catalogue", packed.substr(0, packed.size() - 40), cut},
        {"a container cut in its image", packed.substr(0, launcher.size() / 2), cut},
        {"neither", std::string(300, 'x'), "not a container: no program and no payload"},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::string file = (dir / "file").string();
        write_file(file, s.bytes);
        const program_result result = sfxpack({"verify", file});
        EXPECT_EQ(result.status, 1);
        // The whole of standard error is compared, with its final line feed, so there must be
        // exactly one line.
        EXPECT_EQ(result.err, "sfxpack: " + file + ": " + s.complaint + "\n");
    }
}
