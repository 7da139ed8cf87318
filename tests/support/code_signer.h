#ifndef SFX_TESTS_CODE_SIGNER_H
#define SFX_TESTS_CODE_SIGNER_H

#include <string>

#include <boost/filesystem/path.hpp>

#include "support/scratch_dir.h"

// Signs files as an installer author does: osslsigncode with a self-made
// certificate, which is its own authority. The certificate and key are made
// once per test program; a missing tool fails the test that signs.
struct signing {
    std::string digest = "sha256";  // osslsigncode's -h
    bool nested = false;            // added to the signature already there (-nest)
};

class code_signer {
public:
    static const code_signer& shared();

    // in and out may be the same file.
    void sign(const boost::filesystem::path& in, const boost::filesystem::path& out,
              const signing& how = signing()) const;
    void sign(const boost::filesystem::path& file, const signing& how = signing()) const { sign(file, file, how); }

    // osslsigncode's own verdict: the signature holds and the certificate is trusted.
    bool verifies(const boost::filesystem::path& file) const;

private:
    code_signer();

    scratch_dir dir_;
};

#endif
