// A code-signed container: the signing tool pads the file and appends its
// certificate table behind the trailer, and points the PE security directory
// at it. The launcher must find its trailer in front of that and run as
// before, and take nothing from the table, which the signature does not cover.

#include <cstdint>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/code_signer.h"
#include "support/pack_tree.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"
#include "wine_runner.h"

namespace fs = boost::filesystem;

namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

struct security_directory {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// Data directory 4 of a PE32 image: for the certificate table it holds a file
// offset, not a virtual address.
security_directory security_directory_of(const std::string& image) {
    const std::uint32_t pe = u32_at(image, 0x3c);
    const std::size_t optional_header = pe + 4 + 20;
    const std::size_t entry = optional_header + 96 + 4 * 8;
    return {u32_at(image, entry), u32_at(image, entry + 4)};
}

// The report with this run's workspace name put aside, so that two runs compare.
std::vector<std::string> without_workspace_name(std::vector<std::string> report) {
    std::string name;
    for (const std::string& line : report) {
        if (line.compare(0, 4, "cwd=") == 0)
            name = line.substr(line.rfind('\\') + 1);
    }
    for (std::string& line : report) {
        for (std::size_t at; !name.empty() && (at = line.find(name)) != std::string::npos;)
            line.replace(at, name.size(), "<workspace>");
    }
    return report;
}

}  // namespace

TEST(SignedLauncher, VerifiesAndRunsItsInstallerExactlyLikeTheUnsigned) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "tree/bin");
    fs::copy_file(runner.probe(), dir / "tree/bin/setup.exe");
    write_file(dir / "tree/bin/tool.dll", "library");
    write_file(dir / "tree/etc/rivorev.conf", "conf");
    pack_container(runner.launcher(), dir / "tree", dir / "unsigned.exe");

    const code_signer& signer = code_signer::shared();
    signer.sign(dir / "unsigned.exe", dir / "signed.exe");
    EXPECT_TRUE(signer.verifies(dir / "signed.exe"));
    EXPECT_FALSE(signer.verifies(dir / "unsigned.exe"));

    // The certificate table lies behind the trailer, which is no longer the
    // end of the file.
    const std::string unsigned_bytes = read_file(dir / "unsigned.exe");
    const std::string signed_bytes = read_file(dir / "signed.exe");
    const security_directory table = security_directory_of(signed_bytes);
    EXPECT_EQ(security_directory_of(unsigned_bytes).size, 0u);
    EXPECT_GE(table.offset, unsigned_bytes.size());
    EXPECT_EQ(std::size_t(table.offset) + table.size, signed_bytes.size());
    const std::size_t trailer = unsigned_bytes.size() - 32;
    EXPECT_EQ(signed_bytes.substr(trailer, 32), unsigned_bytes.substr(trailer, 32));
    EXPECT_EQ(signed_bytes.substr(trailer, 28), trailer_bytes(0).substr(0, 28));

    launch_outcome outcomes[2];
    int i = 0;
    for (const char* container : {"unsigned.exe", "signed.exe"}) {
        SCOPED_TRACE(container);
        fs::remove(dir / "temp/probe-report.txt");
        outcomes[i] = runner.run({dir / container, {"-q", "exit=3"}, {{"USERNAME", "signer"}}, dir / "temp"});
        EXPECT_EQ(outcomes[i].status, 0);
        EXPECT_EQ(outcomes[i].message, "");
        EXPECT_TRUE(outcomes[i].workspaces_left.empty());
        EXPECT_FALSE(outcomes[i].report.empty()) << "the installer did not run";
        ++i;
    }
    // The same installer, arguments and environment; only the program token
    // and the launcher's directory differ by the file's name.
    std::vector<std::string> unsigned_report = without_workspace_name(outcomes[0].report);
    for (std::string& line : unsigned_report) {
        for (std::size_t at; (at = line.find("unsigned.exe")) != std::string::npos;)
            line.replace(at, 12, "signed.exe");
    }
    EXPECT_EQ(without_workspace_name(outcomes[1].report), unsigned_report);
}

TEST(SignedLauncher, StartsTheSignedInstallerNeverOneHiddenInItsCertificateTable) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "tree/bin");
    fs::copy_file(runner.probe(), dir / "tree/bin/setup.exe");
    write_file(dir / "tree/signed.txt", "signed");
    pack_container(runner.launcher(), dir / "tree", dir / "unsigned.exe");
    code_signer::shared().sign(dir / "unsigned.exe", dir / "signed.exe");

    // Behind the table, a second payload whose program comes first, its own
    // catalogue and trailer; then the table is grown to take them in.
    const std::string signed_bytes = read_file(dir / "signed.exe");
    container_builder hidden(signed_bytes);
    hidden.file(L"a.exe", read_file(runner.probe())).file(L"hidden.txt", "hidden");
    write_file(dir / "tampered.exe", grow_certificate_table(hidden.build(), signed_bytes.size()));
    const security_directory table = security_directory_of(read_file(dir / "tampered.exe"));
    EXPECT_EQ(std::size_t(table.offset) + table.size, fs::file_size(dir / "tampered.exe"));
    EXPECT_GT(table.size, security_directory_of(signed_bytes).size);

    // The signature still holds: that is what makes the table dangerous.
    EXPECT_TRUE(code_signer::shared().verifies(dir / "tampered.exe"));

    const launch_outcome outcome = runner.run({dir / "tampered.exe", {}, {}, dir / "temp"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.workspaces_left.empty());
    ASSERT_FALSE(outcome.report.empty()) << "no installer ran";
    const std::vector<std::string> files = lines_starting(outcome.report, "file=");
    EXPECT_EQ(files, (std::vector<std::string>{"bin/setup.exe " + std::to_string(fs::file_size(runner.probe())),
                                               "signed.txt 6"}));
}
