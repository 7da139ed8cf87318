/*
 * Decodes an Authenticode signature with libcrypto and computes file digests through its EVP
 * interface. decode_signature parses the DER as PKCS #7 and requires SignedData whose content type
 * is the indirect data identifier. It reads the digest algorithm and value from that content's
 * second field, then gathers the DER of nested signatures from every signer's unauthenticated
 * attributes. Every libcrypto object is held by an owned handle, so an exception frees it, and
 * failures clear libcrypto's error queue before raising signature_error. digest_computation
 * fetches an algorithm by its dotted identifier and keeps an EVP context that add feeds and finish
 * closes.
 */
#include "signature_crypto.h"

#include <climits>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

constexpr const char* indirect_data_content = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* nested_signature = "1.3.6.1.4.1.311.2.4.1";

// A deleter that carries the release function in its type, so an owned handle holds only a
// pointer.
template <typename T, void (*release)(T*)>
struct released_by {
    void operator()(T* p) const { release(p); }
};
template <typename T, void (*release)(T*)>
using owned = std::unique_ptr<T, released_by<T, release>>;

// Frees each element with ASN1_TYPE_free, then the stack itself.
void free_sequence(ASN1_SEQUENCE_ANY* sequence) { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }

const char* const no_file_digest = "signs no file digest (its content is not an SpcIndirectDataContent)";

// The reasons libcrypto queued are dropped: the same words on every system.
[[noreturn]] void fail(const std::string& why) {
    // Queued errors left behind would let a later library_reason report a stale reason.
    ERR_clear_error();
    throw signature_error(why);
}

// libcrypto's reason for the last failure, and its queue left empty.
std::string library_reason() {
    // Only the most recent queued error is used; when there is none, or it has no reason text, the
    // reason reads "malformed".
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "malformed";
}

std::string object_text(const ASN1_OBJECT* object) {
    char text[128];
    const int length = OBJ_obj2txt(text, sizeof text, object, 1);
    // The last argument 1 asks for dotted numeric form only, never a short name. A result that
    // fails or needs more than 127 characters comes back empty, which matches no identifier it is
    // compared against.
    return length > 0 && static_cast<std::size_t>(length) < sizeof text ? std::string(text, length) : std::string();
}

std::string bytes_of(const ASN1_STRING* s) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

const unsigned char* start_of(const std::string& der) { return reinterpret_cast<const unsigned char*>(der.data()); }

// The d2i functions take the length as a long, so a larger input is refused rather than truncated.
long length_of(const std::string& der) {
    if (der.size() > LONG_MAX)
        fail("is too large");
    return static_cast<long>(der.size());
}

// SpcIndirectDataContent is SEQUENCE { data, messageDigest DigestInfo }.
void read_indirect_data(const ASN1_TYPE* content, authenticode_signature& out) {
    if (!content || content->type != V_ASN1_SEQUENCE)
        fail(no_file_digest);
    // For a SEQUENCE, the ASN1_TYPE keeps the whole encoding, tag included, so it is parsed again
    // as a sequence of any elements.
    const std::string encoded = bytes_of(content->value.sequence);
    const unsigned char* p = start_of(encoded);
    const owned<ASN1_SEQUENCE_ANY, free_sequence> fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length_of(encoded)));
    // Exactly two fields are allowed: data, then messageDigest.
    if (!fields || sk_ASN1_TYPE_num(fields.get()) != 2)
        fail(no_file_digest);
    const ASN1_TYPE* digest_info = sk_ASN1_TYPE_value(fields.get(), 1);
    if (digest_info->type != V_ASN1_SEQUENCE)
        fail(no_file_digest);
    const std::string digest_der = bytes_of(digest_info->value.sequence);
    p = start_of(digest_der);
    // DigestInfo has the same shape as X509_SIG, an algorithm identifier followed by an octet
    // string, so that parser reads it.
    const owned<X509_SIG, X509_SIG_free> digest(d2i_X509_SIG(nullptr, &p, length_of(digest_der)));
    if (!digest)
        fail("holds a file digest that cannot be read");
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_get0(digest.get(), &algorithm, &value);
    const ASN1_OBJECT* algorithm_object = nullptr;
    X509_ALGOR_get0(&algorithm_object, nullptr, nullptr, algorithm);
    out.digest_algorithm = object_text(algorithm_object);
    out.digest = bytes_of(value);
}

void collect_nested(PKCS7* message, authenticode_signature& out) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(message);
    // The num function returns -1 for a null stack, so a signer without unauthenticated attributes
    // is passed over.
    for (int s = 0; s < sk_PKCS7_SIGNER_INFO_num(signers); ++s) {
        const STACK_OF(X509_ATTRIBUTE)* attributes = sk_PKCS7_SIGNER_INFO_value(signers, s)->unauth_attr;
        for (int a = 0; a < sk_X509_ATTRIBUTE_num(attributes); ++a) {
            X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, a);
            if (object_text(X509_ATTRIBUTE_get0_object(attribute)) != nested_signature)
                continue;
            // Each value of a matching attribute is one nested signature.
            for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
                const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
                if (!value || value->type != V_ASN1_SEQUENCE)
                    fail("holds a nested signature that is not a PKCS #7 message");
                out.nested.push_back(bytes_of(value->value.sequence));
            }
        }
    }
}

}  // namespace

authenticode_signature decode_signature(const std::string& der) {
    const unsigned char* p = start_of(der);
    const owned<PKCS7, PKCS7_free> message(d2i_PKCS7(nullptr, &p, length_of(der)));
    if (!message)
        fail("is not a PKCS #7 message");
    // d.sign is checked as well as the type, so the union is read only as SignedData.
    if (!PKCS7_type_is_signed(message.get()) || !message->d.sign || !message->d.sign->contents)
        fail("is not a PKCS #7 SignedData");
    const PKCS7* content = message->d.sign->contents;
    if (object_text(content->type) != indirect_data_content)
        fail(no_file_digest);
    authenticode_signature signature;
    // For content types libcrypto does not know, it keeps the content as the ASN1_TYPE in d.other.
    read_indirect_data(content->d.other, signature);
    collect_nested(message.get(), signature);
    return signature;
}

struct digest_computation::state {
    owned<EVP_MD, EVP_MD_free> algorithm;
    owned<EVP_MD_CTX, EVP_MD_CTX_free> context;
};

digest_computation::digest_computation(const std::string& algorithm) : state_(std::make_unique<state>()) {
    // Fetched from the default library context with no property query, with the dotted identifier
    // serving as the algorithm's name.
    state_->algorithm.reset(EVP_MD_fetch(nullptr, algorithm.c_str(), nullptr));
    state_->context.reset(EVP_MD_CTX_new());
    if (!state_->algorithm || !state_->context ||
        EVP_DigestInit_ex(state_->context.get(), state_->algorithm.get(), nullptr) != 1)
        throw signature_error("the digest algorithm " + algorithm + " is not available (" + library_reason() + ")");
}

digest_computation::~digest_computation() = default;

void digest_computation::add(const char* data, std::size_t size) {
    if (EVP_DigestUpdate(state_->context.get(), data, size) != 1)
        throw signature_error("the digest cannot be computed (" + library_reason() + ")");
}

std::string digest_computation::finish() {
    // EVP_MAX_MD_SIZE bounds every digest, and size receives the actual length.
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context.get(), value, &size) != 1)
        throw signature_error("the digest cannot be computed (" + library_reason() + ")");
    return std::string(reinterpret_cast<const char*>(value), size);
}
