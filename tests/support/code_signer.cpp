/*
 * Signs and verifies PE files by running openssl and osslsigncode as child processes. shared()
 * builds one signer per test program. Its constructor has openssl make a self-signed certificate
 * and key in the signer's scratch directory. sign() and verifies() then hand those two files to
 * osslsigncode.
 */
#include "support/code_signer.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "support/run_program.h"

namespace fs = boost::filesystem;

namespace {

// The tools run with only this PATH, so variables a test sets or clears cannot change how they
// behave.
const std::vector<std::string> tool_environment{"PATH=/usr/bin:/bin"};

program_result run_tool(const std::string& tool, std::vector<std::string> argv) {
    // The throw fails only the test that needed the tool.
    if (tool.empty() || !fs::exists(tool))
        throw std::runtime_error("signing needs osslsigncode and openssl (apt-get install osslsigncode openssl)");
    argv.insert(argv.begin(), tool);
    return run_program(argv, tool_environment);
}

}  // namespace

const code_signer& code_signer::shared() {
    // A function-local static is built on first use. If the constructor throws, a later call tries
    // again, so each signing test reports a missing tool itself.
    static const code_signer signer;
    return signer;
}

code_signer::code_signer() {
    const program_result made =
        run_tool(OPENSSL_PATH, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=sfx signing test",
                                "-days", "2", "-keyout", (dir_ / "key.pem").string(), "-out",
                                (dir_ / "cert.pem").string()});
    if (made.status != 0)
        throw std::runtime_error("openssl could not make a certificate: " + made.err);
}

void code_signer::sign(const fs::path& in, const fs::path& out, const signing& how) const {
    // osslsigncode writes to a side file that is then renamed over out. This lets in and out be
    // the same path, and a failed run leaves out as it was.
    const fs::path signed_file = out.string() + ".signing";
    std::vector<std::string> argv = {"sign", "-h", how.digest, "-certs", (dir_ / "cert.pem").string(),
                                     "-key", (dir_ / "key.pem").string()};
    if (how.nested)
        argv.push_back("-nest");
    argv.insert(argv.end(), {"-in", in.string(), "-out", signed_file.string()});
    const program_result signing = run_tool(OSSLSIGNCODE_PATH, argv);
    if (signing.status != 0)
        throw std::runtime_error("osslsigncode could not sign " + in.string() + ": " + signing.out + signing.err);
    fs::rename(signed_file, out);
}

bool code_signer::verifies(const fs::path& file) const {
    // The self-made certificate is passed as the trusted authority, so a file signed by this
    // signer verifies while the file is intact.
    return run_tool(OSSLSIGNCODE_PATH, {"verify", "-CAfile", (dir_ / "cert.pem").string(), "-in", file.string()})
               .status == 0;
}
