/*
 * Walks a PE certificate table entry by entry and reports every byte its signatures do not account
 * for. table_reader reads through an image_file window and clips each read at the file's end, so a
 * bad length yields short or empty data. For a PKCS SignedData entry, the DER SEQUENCE length
 * gives the bytes the signature needs, and whatever lies between that point and the next entry
 * counts as hidden. The table is then searched for a container trailer, and the file's size is
 * compared with the table's end.
 */
#include "certificate_table.h"

#include <algorithm>
#include <optional>

#include <boost/filesystem/operations.hpp>

#include "main/container.h"
#include "image_file.h"

namespace {

// WIN_CERTIFICATE: dwLength (the entry's bytes, header included), wRevision,
// wCertificateType, then the certificate; entries start on 8-byte boundaries.
constexpr std::uint64_t entry_header = 8;
constexpr std::uint64_t pkcs_signed_data = 2;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
std::uint64_t aligned(std::uint64_t n) { return (n + 7) / 8 * 8; }

// Reads of the file that stop at its end: what lies past it reads as absent.
class table_reader {
public:
    explicit table_reader(const boost::filesystem::path& file) : file_(file) {}

    std::string bytes(std::uint64_t offset, std::uint64_t count) {
        const byte_window& w = file_.window();
        if (offset >= w.length())
            return {};
        return w.bytes(offset, std::min(count, w.length() - offset), "certificate table");
    }

    std::uint64_t number(std::uint64_t offset, int size) {
        // The value is little-endian. When the read is clipped at the file's end, only the bytes
        // that exist count, so a 4-byte field with one byte left reads as that one byte.
        const std::string raw = bytes(offset, size);
        std::uint64_t value = 0;
        for (std::size_t i = raw.size(); i-- > 0;)
            value = value << 8 | static_cast<unsigned char>(raw[i]);
        return value;
    }

    // The length of the DER object (tag, length, contents) at offset, if one
    // begins there and fits in limit bytes: a PKCS #7 SignedData is a SEQUENCE.
    std::optional<std::uint64_t> der_sequence(std::uint64_t offset, std::uint64_t limit) {
        const std::string head = bytes(offset, std::min<std::uint64_t>(limit, 6));
        // 0x30 is the DER tag of a SEQUENCE; with fewer than two bytes there is no tag and length
        // to read.
        if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0x30)
            return std::nullopt;
        const unsigned first = static_cast<unsigned char>(head[1]);
        std::uint64_t length = first, header = 2;
        // Long form: the low seven bits count the length bytes that follow. Example: 30 82 01 23
        // gives a count of 2, a length of 0x0123 = 291 and a header of 4, so the object takes 295
        // bytes.
        if (first >= 0x80) {
            const unsigned count = first & 0x7F;
            if (count == 0 || count > 4 || head.size() < 2 + count)
                return std::nullopt;
            length = 0;
            for (unsigned i = 0; i < count; ++i)
                length = length << 8 | static_cast<unsigned char>(head[2 + i]);
            header += count;
        }
        if (header + length > limit)
            return std::nullopt;
        return header + length;
    }

    bool all_zero(std::uint64_t offset, std::uint64_t count) {
        const std::string raw = bytes(offset, count);
        // A clipped read never passes this test, so gap bytes past the file's end are counted as
        // hidden rather than treated as padding.
        return raw.size() == count && std::all_of(raw.begin(), raw.end(), [](char c) { return c == 0; });
    }

    // The first trailer signature in [from, to), read in blocks.
    std::optional<std::uint64_t> find_trailer(std::uint64_t from, std::uint64_t to) {
        constexpr std::uint64_t block = 64 * 1024;
        // Each read extends overlap bytes into the next block, so a signature that straddles a
        // block boundary is still found.
        const std::uint64_t overlap = sfx_signature_length - 1;
        for (std::uint64_t at = from; at + sfx_signature_length <= to; at += block) {
            const std::string raw = bytes(at, std::min(block + overlap, to - at));
            const auto found = std::search(raw.begin(), raw.end(), SFX_SIGNATURE,
                                           SFX_SIGNATURE + sfx_signature_length);
            if (found != raw.end())
                return at + std::uint64_t(found - raw.begin());
        }
        return std::nullopt;
    }

private:
    image_file file_;
};

std::string range_text(std::uint64_t from, std::uint64_t to) {
    return std::to_string(to - from) + (to - from == 1 ? " byte" : " bytes") + " (" +
           std::to_string(from) + " to " + std::to_string(to) + ")";
}

}  // namespace

std::vector<std::string> certificate_table_problems(const boost::filesystem::path& file,
                                                    const file_range& table) {
    table_reader r(file);
    std::vector<std::string> problems;
    const std::uint64_t end = table.end();
    std::uint64_t hidden = 0;
    std::optional<std::uint64_t> first_hidden;
    const auto note_hidden = [&](std::uint64_t from, std::uint64_t to) {
        if (to <= from)
            return;
        // Up to seven zero bytes are the padding to the next 8-byte boundary.
        if (to - from < 8 && r.all_zero(from, to - from))
            return;
        hidden += to - from;
        if (!first_hidden)
            first_hidden = from;
    };

    for (std::uint64_t at = table.offset; at < end;) {
        const std::uint64_t length = r.number(at, 4);
        // A length below the 8-byte header cannot hold an entry, and one that runs past the
        // table's end would be read outside it; either case stops the walk.
        if (end - at < entry_header || length < entry_header || length > end - at) {
            problems.push_back("the certificate table is damaged: its entry at " + std::to_string(at) +
                               " does not fit in it");
            break;
        }
        const std::uint64_t type = r.number(at + 6, 2);
        // An entry that is not a signature keeps its full length as needed, so it is reported once
        // by its type and not again as hidden bytes.
        std::uint64_t needed = length;
        if (type != pkcs_signed_data) {
            problems.push_back("the certificate table holds an entry of type " + std::to_string(type) +
                               " at " + std::to_string(at) + ", which is not a code signature");
        } else if (const auto der = r.der_sequence(at + entry_header, length - entry_header)) {
            needed = entry_header + *der;
        } else {
            problems.push_back("the certificate table's entry at " + std::to_string(at) +
                               " holds no signature");
        }
        // Example: an entry of length 1000 whose SignedData takes 990 bytes needs 998. The next
        // entry starts at aligned(1000) = 1000, so 2 bytes are noted, and they are treated as
        // padding only if both are zero.
        const std::uint64_t next = std::min(end, at + aligned(length));
        note_hidden(at + needed, next);
        at = next;
    }
    if (hidden > 0) {
        problems.push_back("the certificate table holds " + std::to_string(hidden) +
                           " bytes its signatures do not need, from " + std::to_string(*first_hidden) +
                           " on: the signature does not cover them");
    }
    if (const auto trailer = r.find_trailer(table.offset, end)) {
        problems.push_back("the certificate table hides a container trailer at " + std::to_string(*trailer) +
                           ": a payload there is not covered by the signature, and the launcher ignores it");
    }
    const std::uint64_t length = boost::filesystem::file_size(file);
    if (length > end)
        problems.push_back(range_text(end, length) + " follow the certificate table, outside the signature");
    return problems;
}
