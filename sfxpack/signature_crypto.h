#ifndef SFXPACK_SIGNATURE_CRYPTO_H
#define SFXPACK_SIGNATURE_CRYPTO_H

// The PKCS #7 decoding and the hashing behind the signature digest check, done
// by the system's own libraries: signature_crypto_openssl.cpp (libcrypto) and
// signature_crypto_windows.cpp (CryptoAPI), one of which is built. Everything
// given here comes from strangers; a failure raises signature_error with a
// short reason that reads after "signature 2 ", the same on every system.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class signature_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one Authenticode signature (a PKCS #7 SignedData whose content is an
// SpcIndirectDataContent) says of the file it signs.
struct authenticode_signature {
    std::string digest_algorithm;  // dotted object identifier
    std::string digest;            // the digest's bytes
    // The DER of each signature nested in it (the signer's unauthenticated
    // attribute 1.3.6.1.4.1.311.2.4.1), for the caller to decode in turn.
    std::vector<std::string> nested;
};

authenticode_signature decode_signature(const std::string& der);

// A running digest by one algorithm, named by its dotted object identifier.
class digest_computation {
public:
    explicit digest_computation(const std::string& algorithm);
    digest_computation(const digest_computation&) = delete;
    digest_computation& operator=(const digest_computation&) = delete;
    ~digest_computation();

    void add(const char* data, std::size_t size);
    // The digest's bytes; nothing may be added after.
    std::string finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};

#endif
