/*
 * Reads Authenticode signatures and computes file digests through the Windows CryptoAPI.
 * decode_signature parses DER as a PKCS #7 SignedData. It takes the digest algorithm and the
 * digest from its SpcIndirectDataContent, and collects the DER of each signature nested in its
 * signers' unauthenticated attributes. digest_computation keeps a provider and a hash in its
 * state: construct it with a dotted identifier, call add any number of times, then call finish
 * once. Failures throw a signature_error with a fixed phrase.
 */
#include "signature_crypto.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace {

constexpr DWORD message_encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
const char* const nested_signature = "1.3.6.1.4.1.311.2.4.1";
// Like every reason thrown here, this is a phrase with no subject, because the caller puts
// "signature N" in front of it.
const char* const no_file_digest = "signs no file digest (its content is not an SpcIndirectDataContent)";

struct message_closer {
    void operator()(void* message) const { CryptMsgClose(message); }
};
using decoded_message = std::unique_ptr<void, message_closer>;

struct local_memory_freer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Windows' reasons are in the user's language: the same words on every system instead.
[[noreturn]] void fail(const char* why) { throw signature_error(why); }

const BYTE* bytes_of(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

// CryptMsgUpdate takes a DWORD length, so a message of 4 GiB or more is refused rather than cut
// short.
DWORD size_of(const std::string& s) {
    if (s.size() > std::numeric_limits<DWORD>::max())
        fail("is too large");
    return static_cast<DWORD>(s.size());
}

// A parameter of a decoded message, laid out as CryptoAPI lays it out (a
// structure and what it points at, in one block); empty when it has none.
// Wine answers a signer without unauthenticated attributes with no bytes at
// all, where Windows fails the call.
std::optional<std::vector<BYTE>> parameter(HCRYPTMSG message, DWORD type, DWORD index) {
    // The first call passes no buffer and only asks for the size. The second fills a block of that
    // size. A failure at either step, or a size of 0, gives nullopt.
    DWORD size = 0;
    if (!CryptMsgGetParam(message, type, index, nullptr, &size) || size == 0)
        return std::nullopt;
    std::vector<BYTE> block(size);
    if (!CryptMsgGetParam(message, type, index, block.data(), &size))
        return std::nullopt;
    // The second call may report fewer bytes than the first asked for, so the block is cut to what
    // was written.
    block.resize(size);
    return block;
}

// The length is bounded by the block, so a value with no terminating zero is read only up to the
// block's end.
std::string text_of(const std::vector<BYTE>& block) {
    const char* text = reinterpret_cast<const char*>(block.data());
    return std::string(text, strnlen(text, block.size()));
}

void read_indirect_data(HCRYPTMSG message, authenticode_signature& out) {
    // Only content of the SPC_INDIRECT_DATA_OBJID type carries the file's digest; any other type,
    // or no type, fails.
    const std::optional<std::vector<BYTE>> type = parameter(message, CMSG_INNER_CONTENT_TYPE_PARAM, 0);
    if (!type || text_of(*type) != SPC_INDIRECT_DATA_OBJID)
        fail(no_file_digest);
    const std::optional<std::vector<BYTE>> content = parameter(message, CMSG_CONTENT_PARAM, 0);
    SPC_INDIRECT_DATA_CONTENT* decoded = nullptr;
    DWORD decoded_size = 0;
    // CRYPT_DECODE_ALLOC_FLAG makes CryptoAPI allocate the structure, and owner frees it with
    // LocalFree on every way out.
    if (!content || content->size() > std::numeric_limits<DWORD>::max() ||
        !CryptDecodeObjectEx(message_encoding, SPC_INDIRECT_DATA_CONTENT_STRUCT, content->data(),
                             static_cast<DWORD>(content->size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                             &decoded_size))
        fail(no_file_digest);
    const std::unique_ptr<void, local_memory_freer> owner(decoded);
    // With no identifier, the algorithm stays empty, and algorithm_name_of later reports it as
    // unnamed.
    if (decoded->DigestAlgorithm.pszObjId)
        out.digest_algorithm = decoded->DigestAlgorithm.pszObjId;
    out.digest.assign(reinterpret_cast<const char*>(decoded->Digest.pbData), decoded->Digest.cbData);
}

void collect_nested(HCRYPTMSG message, authenticode_signature& out) {
    // If the count cannot be read, no signer is looked at and no nested signature is found; this
    // is not an error.
    DWORD signers = 0, size = sizeof signers;
    if (!CryptMsgGetParam(message, CMSG_SIGNER_COUNT_PARAM, 0, &signers, &size))
        return;
    for (DWORD s = 0; s < signers; ++s) {
        // Missing when the signer has no unauthenticated attributes.
        const std::optional<std::vector<BYTE>> block = parameter(message, CMSG_SIGNER_UNAUTH_ATTR_PARAM, s);
        // A block too small for the CRYPT_ATTRIBUTES header is skipped, so the cast below never
        // reads past its end.
        if (!block || block->size() < sizeof(CRYPT_ATTRIBUTES))
            continue;
        const CRYPT_ATTRIBUTES* attributes = reinterpret_cast<const CRYPT_ATTRIBUTES*>(block->data());
        for (DWORD a = 0; a < attributes->cAttr; ++a) {
            const CRYPT_ATTRIBUTE& attribute = attributes->rgAttr[a];
            if (!attribute.pszObjId || std::strcmp(attribute.pszObjId, nested_signature) != 0)
                continue;
            for (DWORD v = 0; v < attribute.cValue; ++v) {
                const CRYPT_ATTR_BLOB& value = attribute.rgValue[v];
                // Each value is the DER of a whole signature. It is copied out before its block is
                // freed at the end of this iteration.
                out.nested.emplace_back(reinterpret_cast<const char*>(value.pbData), value.cbData);
            }
        }
    }
}

}  // namespace

authenticode_signature decode_signature(const std::string& der) {
    // No message type is given, so the decoder takes the type from the data, and the check below
    // insists on SignedData.
    const decoded_message message(CryptMsgOpenToDecode(message_encoding, 0, 0, 0, nullptr, nullptr));
    if (!message)
        fail("cannot be decoded on this system");
    if (!CryptMsgUpdate(message.get(), bytes_of(der), size_of(der), TRUE))
        fail("is not a PKCS #7 message");
    DWORD type = 0, size = sizeof type;
    if (!CryptMsgGetParam(message.get(), CMSG_TYPE_PARAM, 0, &type, &size) || type != CMSG_SIGNED)
        fail("is not a PKCS #7 SignedData");
    authenticode_signature signature;
    // The file digest is read first, so a message without one fails before its nested signatures
    // are looked at.
    read_indirect_data(message.get(), signature);
    collect_nested(message.get(), signature);
    return signature;
}

// The destructor destroys the hash before it releases the provider the hash was made from. It
// skips any handle still at 0 after a constructor that failed part way.
struct digest_computation::state {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;

    ~state() {
        if (hash)
            CryptDestroyHash(hash);
        if (provider)
            CryptReleaseContext(provider, 0);
    }
};

// state_ is built before the body runs, so a throw below still releases whatever was acquired.
// CertOIDToAlgId gives 0 for an unknown identifier.
digest_computation::digest_computation(const std::string& algorithm) : state_(std::make_unique<state>()) {
    const ALG_ID id = CertOIDToAlgId(algorithm.c_str());
    // The AES provider is the one that has SHA-2 besides MD5 and SHA-1.
    if (!id || !CryptAcquireContextW(&state_->provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
        !CryptCreateHash(state_->provider, id, 0, 0, &state_->hash))
        throw signature_error("the digest algorithm " + algorithm + " is not available on this system");
}

digest_computation::~digest_computation() = default;

void digest_computation::add(const char* data, std::size_t size) {
    while (size > 0) {
        // CryptHashData takes a DWORD length, so data goes in pieces of at most 1 GiB: 2.5 GiB is
        // hashed as 1, 1, then 0.5 GiB.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
        if (!CryptHashData(state_->hash, reinterpret_cast<const BYTE*>(data), piece, 0))
            throw signature_error("the digest cannot be computed");
        data += piece;
        size -= piece;
    }
}

std::string digest_computation::finish() {
    DWORD size = 0, size_size = sizeof size;
    // The size is read first to size the string. Once HP_HASHVAL has been read, the hash is
    // finished, so no data can follow finish.
    if (!CryptGetHashParam(state_->hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &size_size, 0))
        throw signature_error("the digest cannot be computed");
    std::string value(size, '\0');
    if (!CryptGetHashParam(state_->hash, HP_HASHVAL, reinterpret_cast<BYTE*>(&value[0]), &size, 0))
        throw signature_error("the digest cannot be computed");
    value.resize(size);
    return value;
}
