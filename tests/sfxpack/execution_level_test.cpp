// The execution level pack gives a Windows launcher: the packed program's
// own, or the one asked for, written into the launcher's manifest in place.
// The launcher here is a small PE image carrying the real launcher's manifest.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sfxpack/tool_support.h"
#include "support/code_signer.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// SetUp writes a PE image with the real launcher manifest as launcher.exe. stub keeps its path,
// and pack uses that launcher unless a test names another.
class ExecutionLevel : public ::testing::Test {
public:
    scratch_dir dir;
    std::string stub;

    void SetUp() override {
        write_file(dir / "launcher.exe", pe_image_with_manifest(read_file(LAUNCHER_MANIFEST_PATH)));
        stub = (dir / "launcher.exe").string();
    }

    // Packs a tree whose program holds these bytes.
    program_result pack(const std::string& program, const std::vector<std::string>& options = {},
                        const std::string& launcher = "") {
        // The tree is removed first because tests call pack repeatedly, and files from an earlier
        // call would otherwise stay. The container is not removed; each successful pack overwrites
        // it.
        fs::remove_all(dir / "tree");
        write_file(dir / "tree/bin/setup.exe", program);
        write_file(dir / "tree/bin/tool.dll", "library");
        // An empty launcher argument means the fixture's stub. The tree directory goes last, as
        // the positional DIR.
        std::vector<std::string> args = {"pack", "--stub", launcher.empty() ? stub : launcher,
                                         "-o", container()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back((dir / "tree").string());
        return sfxpack(args);
    }
    std::string container() const { return (dir / "container.exe").string(); }
};

// A manifest whose elements nest this deep inside its root.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    // Assembles the bytes from at to at + 3, least significant first, so bytes 01 00 00 00 give 1.
    // bytes.at throws when the string is too short.
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

}  // namespace

// Each row packs a program with or without a manifest and options. The level must then agree in
// pack's output, in list -l's first line and in verify's second line. A manifest without a level,
// or no manifest at all, gives asInvoker. The option wins over the program's level, even when it
// is lower.
TEST_F(ExecutionLevel, FollowsTheProgramUnlessTheOptionChooses) {
    struct packing {
        const char* what;
        std::string program;
        std::vector<std::string> options;
        std::string level;
    };
    const std::vector<packing> cases = {
        {"administrator installer", pe_image_with_manifest(manifest_asking_for("requireAdministrator")), {},
         "requireAdministrator"},
        {"highest available", pe_image_with_manifest(manifest_asking_for("highestAvailable")), {},
         "highestAvailable"},
        {"as invoker", pe_image_with_manifest(manifest_asking_for("asInvoker")), {}, "asInvoker"},
        {"manifest without a level",
         pe_image_with_manifest("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"/>"),
         {}, "asInvoker"},
        {"program without a manifest", minimal_pe_image(), {}, "asInvoker"},
        {"prefixed elements",
         pe_image_with_manifest("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
                                "<ms_asmv2:trustInfo xmlns:ms_asmv2=\"urn:schemas-microsoft-com:asm.v2\">"
                                "<ms_asmv2:security><ms_asmv2:requestedPrivileges>"
                                "<ms_asmv2:requestedExecutionLevel level='highestAvailable'/>"
                                "</ms_asmv2:requestedPrivileges></ms_asmv2:security></ms_asmv2:trustInfo></assembly>"),
         {}, "highestAvailable"},
        {"option admin over none", minimal_pe_image(), {"--execution-level", "admin"}, "requireAdministrator"},
        {"option highest", minimal_pe_image(), {"--execution-level=highest"}, "highestAvailable"},
        {"option invoker below the program",
         pe_image_with_manifest(manifest_asking_for("requireAdministrator")), {"--execution-level", "invoker"},
         "asInvoker"},
    };
    for (const packing& c : cases) {
        SCOPED_TRACE(c.what);
        const program_result packed = pack(c.program, c.options);
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.out, "program: bin\\setup.exe\nexecution level: " + c.level + "\n");
        EXPECT_EQ(lines(sfxpack({"list", "-l", container()}).out).at(0), "execution level: " + c.level);
        const program_result verified = sfxpack({"verify", container()});
        EXPECT_EQ(verified.status, 0) << verified.err;
        // Only the first 17 + level length characters are compared, 17 being the length of
        // "execution level: ". verify may add a note in parentheses after the level.
        EXPECT_EQ(lines(verified.out).at(1).substr(0, 17 + c.level.size()), "execution level: " + c.level);
    }
}

// A level below the program's still packs with status 0, and standard error gets one warning.
// verify repeats the same note in parentheses after the level.
TEST_F(ExecutionLevel, BelowTheProgramIsPackedWithAWarningAndShownByVerify) {
    const program_result packed = pack(pe_image_with_manifest(manifest_asking_for("highestAvailable")),
                                       {"--execution-level", "invoker"});
    ASSERT_EQ(packed.status, 0);
    const std::string note = "the program asks for highestAvailable, so the launcher can start it only "
                             "when the launcher itself is run elevated";
    EXPECT_EQ(packed.err, "sfxpack: warning: execution level asInvoker: " + note + "\n");
    EXPECT_EQ(lines(sfxpack({"verify", container()}).out).at(1), "execution level: asInvoker (" + note + ")");
}

// The stub is packed twice. The first time the level, requireAdministrator, comes from the
// program; the second time asInvoker comes from a program without a manifest. Each container's
// first launcher.size() bytes are then compared with the stub.
TEST_F(ExecutionLevel, ChangesOnlyTheLevelTextAndTheChecksum) {
    ASSERT_EQ(pack(pe_image_with_manifest(manifest_asking_for("requireAdministrator"))).status, 0);
    const std::string admin = read_file(container());
    ASSERT_EQ(pack(minimal_pe_image()).status, 0);
    const std::string invoker = read_file(container());
    const std::string launcher = read_file(stub);

    // The room: from the level's value to the next attribute.
    const std::size_t value = launcher.find("level=\"asInvoker\"") + 7;
    const std::size_t next = launcher.find("uiAccess", value);
    // The four bytes from 0x58 + 64, that is byte 152, are the ones this test reads as the
    // checksum.
    const std::size_t checksum = 0x58 + 64;
    ASSERT_NE(value, std::string::npos);
    // Lists the offsets where a container differs from the stub. Only the stub's length is
    // compared, because the packed items follow it.
    const auto changed_bytes = [&launcher](const std::string& container) {
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < launcher.size(); ++i) {
            if (container.at(i) != launcher[i])
                changed.push_back(i);
        }
        return changed;
    };
    // With a new level, changed bytes may fall only in the room or in the checksum.
    for (std::size_t i : changed_bytes(admin))
        EXPECT_TRUE((i >= value && i < next) || (i >= checksum && i < checksum + 4)) << "byte " << i;
    // The room holds requireAdministrator and its closing quote, 21 characters, followed by
    // spaces. The room keeps its length, so no later byte moves.
    EXPECT_EQ(admin.substr(value, next - value),
              "requireAdministrator\"" + std::string(next - value - 21, ' '));
    // Where the level stays, only the checksum changes.
    for (std::size_t i : changed_bytes(invoker))
        EXPECT_TRUE(i >= checksum && i < checksum + 4) << "byte " << i;
    // The stub's checksum is zero and pack writes a nonzero one. The two containers' checksums
    // differ because their manifest text differs.
    EXPECT_EQ(u32_at(launcher, checksum), 0u);
    EXPECT_NE(u32_at(admin, checksum), 0u);
    EXPECT_NE(u32_at(admin, checksum), u32_at(invoker, checksum));
}

// osslsigncode checks the checksum over the whole container, payload included. The container is
// then signed, and both the signature and the level must hold.
TEST_F(ExecutionLevel, ChecksumHoldsForTheWholeContainerAndAfterSigning) {
    // An empty OSSLSIGNCODE_PATH fails the test with a message rather than skipping it.
    ASSERT_NE(std::string(OSSLSIGNCODE_PATH), "") << "osslsigncode is not installed";
    ASSERT_EQ(pack(pe_image_with_manifest(manifest_asking_for("requireAdministrator"))).status, 0);
    // osslsigncode runs with only this PATH in its environment.
    const std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    // osslsigncode computes the checksum over the whole file and names both
    // values only when they differ.
    const program_result unsigned_check = run_program({OSSLSIGNCODE_PATH, "verify", "-in", container()}, env);
    EXPECT_NE(unsigned_check.out.find("PE checksum"), std::string::npos) << unsigned_check.out;
    EXPECT_EQ(unsigned_check.out.find("Calculated PE checksum"), std::string::npos) << unsigned_check.out;

    // Sign after the level was set: the signature holds and so does the level.
    const std::string signed_container = (dir / "signed.exe").string();
    // Signing writes a separate file, so the unsigned container stays as packed.
    code_signer::shared().sign(container(), signed_container);
    EXPECT_TRUE(code_signer::shared().verifies(signed_container));
    const program_result verified = sfxpack({"verify", signed_container});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(lines(verified.out).at(1), "execution level: requireAdministrator");
}

// Each row is a pack that must fail: status 1 for a launcher or program that cannot be used,
// status 2 for a bad option word. No row may leave a container behind.
TEST_F(ExecutionLevel, RefusesWhatCannotCarryOrBeRead) {
    // tight.exe carries a launcher manifest asking for asInvoker, with no room there for
    // requireAdministrator. bare.exe is a PE image with no manifest.
    write_file(dir / "tight.exe", pe_image_with_manifest(launcher_manifest_asking_for("asInvoker")));
    write_file(dir / "bare.exe", minimal_pe_image());
    const std::string admin_program = pe_image_with_manifest(manifest_asking_for("requireAdministrator"));
    struct refusal {
        const char* what;
        std::string program;
        std::vector<std::string> options;
        std::string launcher;
        int status;
        std::string message;  // after "sfxpack: "
    };
    const std::vector<refusal> cases = {
        {"no room for the level", admin_program, {}, (dir / "tight.exe").string(), 1,
         "LAUNCHER: the launcher's manifest: its manifest has no room for the level requireAdministrator"},
        {"a program without a manifest as the launcher", admin_program, {}, (dir / "bare.exe").string(), 1,
         "LAUNCHER: --stub takes the launcher installed with sfxpack; this is a Windows program, but not the "
         "launcher (its manifest does not name sfx.sfxmain)"},
        {"a POSIX launcher", "MZ", {"--execution-level", "admin"}, SFXMAIN_PATH, 1,
         "LAUNCHER: the launcher is no Windows program, so it has no execution level"},
        {"a level Windows does not know", pe_image_with_manifest(manifest_asking_for("requireAdmin")), {}, "", 1,
         "PROGRAM: its manifest asks for the execution level \"requireAdmin\", which Windows does not know; "
         "--execution-level chooses the level instead"},
        {"a manifest that is no XML", pe_image_with_manifest("<assembly>"), {}, "", 1,
         "PROGRAM: its manifest is not well-formed XML"},
        {"a resource directory cut short", pe_image_with_manifest(manifest_asking_for("asInvoker")).substr(0, 0x430),
         {}, "", 1, "PROGRAM: its resource directory is cut short; --execution-level chooses the level instead"},
        {"a program manifest 140,000 elements deep", pe_image_with_manifest(nested_manifest(140000)), {}, "", 1,
         "PROGRAM: its manifest is too deep: elements nest more than 256 deep; "
         "--execution-level chooses the level instead"},
        {"a program manifest in UTF-16", pe_image_with_manifest(std::string("\xFF\xFE<\0a\0/\0>\0", 8)), {}, "", 1,
         "PROGRAM: its manifest is UTF-16 text, which sfxpack does not read; "
         "--execution-level chooses the level instead"},
        {"an unknown option word", "MZ", {"--execution-level", "root"}, "", 2,
         "pack: --execution-level takes invoker, highest or admin (or asInvoker, highestAvailable or "
         "requireAdministrator), not 'root'"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty launcher in a row means the fixture's stub.
        const std::string launcher = c.launcher.empty() ? stub : c.launcher;
        const program_result packed = pack(c.program, c.options, launcher);
        EXPECT_EQ(packed.status, c.status);
        std::string expected = "sfxpack: " + c.message;
        // LAUNCHER and PROGRAM in a message stand for the launcher's path and the packed program's
        // path. Only the first occurrence of each is replaced.
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"LAUNCHER", launcher},
                                          {"PROGRAM", (dir / "tree/bin/setup.exe").string()}}) {
            const std::size_t at = expected.find(name);
            if (at != std::string::npos)
                expected.replace(at, name.size(), value);
        }
        // Only a prefix of standard error's first line is compared, so the message may continue
        // after the given part.
        EXPECT_EQ(lines(packed.err).at(0).substr(0, expected.size()), expected);
        // A refusal with status 1 must be exactly one line; usage errors with status 2 may print
        // more.
        if (c.status == 1)
            EXPECT_EQ(lines(packed.err).size(), 1u) << packed.err;
        EXPECT_FALSE(fs::exists(container()));
    }
    // The option packs what the program's manifest could not tell.
    EXPECT_EQ(pack(pe_image_with_manifest("<assembly>"), {"--execution-level", "admin"}).status, 0);
}

// A manifest has two decoy requestedExecutionLevel elements before the real one. The level must
// come from the real entry, both when read from a program and when written into a launcher.
TEST_F(ExecutionLevel, ComesFromWhereWindowsReadsItNeverFromADecoy) {
    // Decoys before the real entry: one in another namespace, one under
    // description. The packed program asks for requireAdministrator.
    const std::string program = pe_image_with_manifest(
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
        "<x:requestedExecutionLevel xmlns:x=\"urn:example:other\" level=\"asInvoker\"/>"
        "<description><requestedExecutionLevel level=\"asInvoker\"/></description>"
        "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
        "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"
        "</requestedPrivileges></security></trustInfo></assembly>");
    const program_result packed = pack(program);
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, "program: bin\\setup.exe\nexecution level: requireAdministrator\n");
    const program_result verified = sfxpack({"verify", container()});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(lines(verified.out).at(1), "execution level: requireAdministrator");

    // A launcher with such a decoy before its own entry gets the level where
    // Windows reads it, and the decoy stays as it was.
    const std::string launcher_manifest = read_file(LAUNCHER_MANIFEST_PATH);
    // The decoy's value is followed by 13 spaces, so its 23 characters could hold
    // requireAdministrator and its quote (21). It stays unchanged, which shows the entry is chosen
    // by where it sits, not by its room.
    const std::string decoy = "<description><requestedExecutionLevel level=\"asInvoker\"             /></description>";
    std::string decoyed = launcher_manifest;
    // The decoy is inserted just before <trustInfo, so it precedes the launcher's own entry.
    decoyed.insert(decoyed.find("<trustInfo"), decoy);
    write_file(dir / "decoyed.exe", pe_image_with_manifest(decoyed));
    ASSERT_EQ(pack(program, {}, (dir / "decoyed.exe").string()).status, 0);
    const std::string written = read_file(container());
    // The decoy is found unchanged in the container, so pack did not write into it.
    EXPECT_NE(written.find(decoy), std::string::npos);
    EXPECT_NE(written.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos);
    EXPECT_EQ(lines(sfxpack({"list", "-l", container()}).out).at(0), "execution level: requireAdministrator");
}

// verify must fail with exactly one line on standard error and nothing on standard output. list
// must still succeed, give the level as unknown with the same reason and still list the items.
TEST_F(ExecutionLevel, ALauncherManifestNestedFortyThousandDeepIsOneProblemNeverACrash) {
    const std::string file = (dir / "deep.exe").string();
    write_file(file, container_builder(pe_image_with_manifest(nested_manifest(40000))).file(L"setup.exe", minimal_pe_image()).build());
    const std::string why = "its manifest is too deep: elements nest more than 256 deep";

    const program_result verified = sfxpack({"verify", file});
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.out, "");
    EXPECT_EQ(lines(verified.err),
              std::vector<std::string>{"sfxpack: " + file + ": the launcher's manifest: " + why +
                                       ", so its level cannot be checked"});

    // list shows the items as ever, and says why the level is unknown.
    const program_result listed = sfxpack({"list", "-l", file});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(lines(listed.out).at(0), "execution level: unknown (" + why + ")");
    EXPECT_EQ(lines(listed.out).at(1), "icon: the launcher's own (none)");
    EXPECT_EQ(lines(listed.out).size(), 4u);
}

// Besides invoker, highest and admin, the option takes the manifest's own words. Each overrides
// the program's requireAdministrator, and pack echoes the word as its level line.
TEST_F(ExecutionLevel, TheOptionTakesTheManifestsOwnWords) {
    const std::string admin_program = pe_image_with_manifest(manifest_asking_for("requireAdministrator"));
    for (const char* word : {"asInvoker", "highestAvailable", "requireAdministrator"}) {
        SCOPED_TRACE(word);
        const program_result packed = pack(admin_program, {"--execution-level", word});
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(lines(packed.out).at(1), std::string("execution level: ") + word);
    }
}
