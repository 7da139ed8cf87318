/*
 * Checks that a signed PE file still matches the digests its Authenticode signatures hold.
 * table_signatures walks the certificate table for PKCS #7 entries. expected_digests decodes them
 * breadth first, adding each nested signature. digested_ranges finds the covered bytes from the
 * image's headers, and file_digests reads those bytes once, feeding every needed algorithm
 * together. check_signature_digest compares each pair and turns any signature_error into an
 * unreadable check, which the summary and problem functions put into words.
 */
#include "signature_digest.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "image_file.h"
#include "main/pe_image.h"
#include "pe_manifest.h"
#include "signature_crypto.h"
#include "tool_system.h"

namespace {

// WIN_CERTIFICATE: dwLength (the entry's bytes, header included), wRevision,
// wCertificateType, then the certificate; entries start on 8-byte boundaries.
constexpr std::uint64_t entry_header = 8;
// This is the wCertificateType of an entry holding a PKCS #7 SignedData; entries of any other type
// are stepped over.
constexpr std::uint64_t pkcs_signed_data = 2;
// Real signatures take a few KiB; more than this of an entry is never read.
constexpr std::uint64_t largest_signature = 4 << 20;
// Signing tools nest one or two; the bound keeps a crafted table finite.
constexpr std::size_t most_signatures = 16;

struct algorithm_name {
    const char* identifier;
    const char* name;
};

// The digests Authenticode signatures use; the same on every system, so that
// the tool gives the same answer everywhere.
constexpr algorithm_name known_algorithms[] = {
    {"1.2.840.113549.2.5", "MD5"},
    {"1.3.14.3.2.26", "SHA-1"},
    {"2.16.840.1.101.3.4.2.1", "SHA-256"},
    {"2.16.840.1.101.3.4.2.2", "SHA-384"},
    {"2.16.840.1.101.3.4.2.3", "SHA-512"},
};

// Throws for any identifier not in the table, and an empty one is named "unnamed" in the message.
std::string algorithm_name_of(const std::string& identifier) {
    for (const algorithm_name& known : known_algorithms) {
        if (identifier == known.identifier)
            return known.name;
    }
    throw signature_error("uses a digest algorithm (" + (identifier.empty() ? "unnamed" : identifier) +
                          ") that Authenticode does not use");
}

signature_error too_many_signatures() {
    return signature_error("the file holds more than " + std::to_string(most_signatures) + " signatures");
}

std::string signature_number(std::size_t n) { return "signature " + std::to_string(n); }

// The DER of each signature in the table, in the table's order.
std::vector<std::string> table_signatures(const boost::filesystem::path& file, const file_range& table) {
    const image_file image(file);
    const byte_window& r = image.window();
    std::vector<std::string> found;
    const std::uint64_t end = table.end();
    // Fewer than 8 bytes left before end cannot hold an entry and are ignored. Length and type
    // read as 0 when the header does not fit the window, and the check below then refuses the
    // entry.
    for (std::uint64_t at = table.offset; end - at >= entry_header;) {
        const std::uint64_t length = r.fits(at, entry_header) ? r.u32(at, "certificate table") : 0;
        const std::uint64_t type = r.fits(at, entry_header) ? r.u16(at + 6, "certificate table") : 0;
        if (length < entry_header || length > end - at || !r.fits(at, length))
            throw signature_error("the certificate table's entry at " + std::to_string(at) + " does not fit in it");
        // The count is checked before the push, so 16 entries are accepted and the 17th throws.
        if (type == pkcs_signed_data && found.size() == most_signatures)
            throw too_many_signatures();
        if (type == pkcs_signed_data)
            found.push_back(r.bytes(at + entry_header, std::min(length - entry_header, largest_signature),
                                    "signature"));
        // Entries start on 8-byte boundaries, so a length of 13 moves on 16 bytes. The step is
        // capped at what remains, so at never passes end and end - at cannot wrap.
        at += std::min(end - at, (length + 7) / 8 * 8);
    }
    if (found.empty())
        throw signature_error("the certificate table holds no signature");
    return found;
}

struct expected_digest {
    std::string algorithm;  // dotted object identifier
    std::string digest;
};

// Every signature of the table and every one nested in them, in the order
// signing tools add them: the table's first, then what it holds.
std::vector<expected_digest> expected_digests(const boost::filesystem::path& file, const file_range& table) {
    // A queue makes table signatures come first and nested ones after them, so each signature's
    // number matches its place in expected.
    std::deque<std::string> pending;
    for (std::string& der : table_signatures(file, table))
        pending.push_back(std::move(der));
    std::vector<expected_digest> expected;
    while (!pending.empty()) {
        authenticode_signature signature;
        try {
            signature = decode_signature(pending.front());
            // This call is made only for its check: an unknown algorithm fails here, under this
            // signature's number.
            algorithm_name_of(signature.digest_algorithm);
        } catch (const signature_error& error) {
            // With 2 signatures already decoded, a failure reads "signature 3 ...".
            throw signature_error(signature_number(expected.size() + 1) + " " + error.what());
        }
        pending.pop_front();
        expected.push_back({signature.digest_algorithm, signature.digest});
        // The count covers what is done, what is waiting and what this signature adds, so a
        // crafted nesting stops as soon as more than most_signatures would be checked.
        if (expected.size() + pending.size() + signature.nested.size() > most_signatures)
            throw too_many_signatures();
        for (std::string& der : signature.nested)
            pending.push_back(std::move(der));
    }
    return expected;
}

// The parts of the file the digest covers: everything before the certificate
// table but the CheckSum field and the table's directory entry, which signing
// itself changes.
std::vector<file_range> digested_ranges(const boost::filesystem::path& file, const file_range& table) {
    const image_file image(file);
    std::optional<pe_image> pe;
    try {
        pe = read_pe_image(image.window());
    } catch (const pe_format_error& error) {
        throw signature_error(std::string("the image's headers: ") + error.what());
    }
    if (!pe || pe->directories.size() <= pe_directories::certificates)
        throw signature_error("the image's headers cannot be read");
    const std::uint64_t checksum = pe->checksum_field();
    const std::uint64_t entry = pe->directory_field(pe_directories::certificates);
    // The 4 bytes of the CheckSum must come before the 8 of the directory entry, and both before
    // the table; otherwise the lengths below would wrap.
    if (checksum + 4 > entry || entry + 8 > table.offset)
        throw signature_error("the certificate table overlaps the image's headers");
    // Each pair is an offset and a length. With the CheckSum at 88, the entry at 152 and the table
    // at 1000, the ranges are {0, 88}, {92, 60} and {160, 840}.
    return {{0, checksum}, {checksum + 4, entry - (checksum + 4)}, {entry + 8, table.offset - (entry + 8)}};
}

// The file's digest by each algorithm named, read once.
std::map<std::string, std::string> file_digests(const boost::filesystem::path& file,
                                                const std::vector<file_range>& ranges,
                                                const std::vector<expected_digest>& expected) {
    // There is one computation per distinct algorithm, even when several signatures share it.
    std::map<std::string, std::unique_ptr<digest_computation>> running;
    for (const expected_digest& e : expected) {
        if (!running.count(e.algorithm))
            running[e.algorithm] = std::make_unique<digest_computation>(e.algorithm);
    }
    tool_system::input_file in(file);
    std::vector<char> buffer(64 * 1024);
    // The ranges are ascending, so reading stops at the last range's end, which is the table's
    // offset.
    const std::uint64_t end = ranges.back().end();
    std::uint64_t at = 0;  // of buffer's first byte
    while (at < end) {
        const std::size_t got = in.read(buffer.data(), buffer.size());
        if (got == 0)
            throw signature_error("the file ends before its certificate table");
        for (const file_range& range : ranges) {
            // This is the part of each range inside the buffer. With the buffer holding bytes 0 to
            // 65536 and a range {160, 840}, bytes 160 to 1000 are added from buffer offset 160.
            const std::uint64_t from = std::max(range.offset, at), to = std::min(range.end(), at + got);
            if (from >= to)
                continue;
            for (auto& digest : running)
                digest.second->add(buffer.data() + (from - at), static_cast<std::size_t>(to - from));
        }
        at += got;
    }
    std::map<std::string, std::string> digests;
    for (auto& digest : running)
        digests[digest.first] = digest.second->finish();
    return digests;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    return text;
}

}  // namespace

signature_digest_check check_signature_digest(const boost::filesystem::path& file, const file_range& table) {
    signature_digest_check check;
    try {
        const std::vector<expected_digest> expected = expected_digests(file, table);
        const std::map<std::string, std::string> computed =
            file_digests(file, digested_ranges(file, table), expected);
        check.result = signature_digest_check::outcome::matches;
        // Each algorithm here passed algorithm_name_of in expected_digests, and computed holds a
        // digest for each one.
        for (const expected_digest& e : expected) {
            check.algorithms.push_back(algorithm_name_of(e.algorithm));
            check.matched.push_back(computed.at(e.algorithm) == e.digest);
            if (!check.matched.back())
                check.result = signature_digest_check::outcome::differs;
        }
    } catch (const signature_error& error) {
        // Resetting the check leaves the result at unreadable with no algorithms, so nothing half
        // filled is reported.
        check = signature_digest_check();
        check.why = error.what();
    }
    return check;
}

std::string signature_digest_summary(const signature_digest_check& check) {
    if (check.algorithms.size() == 1)
        return "signature digest matches (" + check.algorithms[0] + ")";
    return "all " + std::to_string(check.algorithms.size()) + " signature digests match (" +
           joined(check.algorithms) + ")";
}

// A matching check gives no problem, and an unreadable one gives its reason. One that differs
// names each mismatching signature, numbered from 1, with its algorithm.
std::optional<std::string> signature_digest_problem(const signature_digest_check& check) {
    switch (check.result) {
    case signature_digest_check::outcome::matches:
        return std::nullopt;
    case signature_digest_check::outcome::unreadable:
        return "the signature cannot be checked: " + check.why;
    case signature_digest_check::outcome::differs:
        break;
    }
    std::vector<std::string> differing;
    for (std::size_t i = 0; i < check.algorithms.size(); ++i) {
        if (!check.matched[i])
            differing.push_back(signature_number(i + 1) + " (" + check.algorithms[i] + ")");
    }
    return "the file changed after it was signed: its digest differs from the one in " + joined(differing);
}
