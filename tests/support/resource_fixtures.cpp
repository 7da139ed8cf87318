/*
 * Builds Windows resource fixtures byte by byte: a version block out of nested nodes, an .ico
 * container around given pictures, and a PNG whose pixel data sits in uncompressed deflate blocks.
 * Multi-byte fields go through put or le in little-endian order, except the PNG parts, which use
 * be32. node fills in its own length header only after its children are appended, so trees are
 * built from the leaves up.
 */
#include "support/resource_fixtures.h"

namespace {

// Writes the low bytes of value, least significant first, over an existing string; at + bytes must
// lie within out. For value 0x1234 and bytes 2 it writes 0x34, then 0x12.
void put(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::string le(std::uint32_t value, int bytes) {
    std::string out(bytes, '\0');
    put(out, 0, value, bytes);
    return out;
}

std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF),
            static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// Pairs each byte with a zero byte and adds a two-byte terminator, so "ab" gives six bytes; only
// ASCII input gives true UTF-16.
std::string utf16z(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out + std::string(2, '\0');
}

// Pads with zero bytes up to a multiple of four: size 7 becomes 8, size 8 stays 8.
void pad4(std::string& s) { s.resize((s.size() + 3) / 4 * 4, '\0'); }

// wLength, wValueLength, wType, key, value, children, each on a 4-byte boundary.
std::string node(const std::string& key, const std::string& value, std::uint32_t value_length, bool text,
                 const std::vector<std::string>& children) {
    // The six header bytes stay placeholders until the size is known. For key "Translation", the
    // header and key take 6 + 24 = 30 bytes, padded to 32, and the 4-byte value makes wLength 36.
    std::string out(6, '\0');
    out += utf16z(key);
    pad4(out);
    out += value;
    for (const std::string& child : children) {
        pad4(out);
        out += child;
    }
    // The length covers the header, key, value and children, but no padding after the last child;
    // a parent pads before it appends the node.
    put(out, 0, static_cast<std::uint32_t>(out.size()), 2);
    put(out, 2, value_length, 2);
    put(out, 4, text ? 1 : 0, 2);
    return out;
}

// Bitwise CRC-32, as PNG chunks need, taken over the chunk type and data together.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A zlib stream of stored blocks.
std::string stored_zlib(const std::string& raw) {
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // A do-while, so that empty input still yields one final block of length 0; 70000 bytes become
    // blocks of 65535 and 4465.
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        // Each block carries its length and that length's ones' complement, both little-endian: n
        // = 5 gives 05 00 FA FF.
        out += le(static_cast<std::uint32_t>(n), 2) + le(static_cast<std::uint32_t>(~n & 0xFFFF), 2);
        out += raw.substr(at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, stored big-endian after the last block.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return out + be32(b << 16 | a);
}

}  // namespace

std::string version_block(const std::vector<std::pair<std::string, std::string>>& strings) {
    std::string fixed(52, '\0');
    put(fixed, 0, 0xFEEF04BD, 4);
    put(fixed, 4, 0x10000, 4);
    std::vector<std::string> entries;
    // Text values count characters including the terminator, so "1.0" has value length 4; the
    // binary nodes below count bytes instead (52 and 4).
    for (const auto& [key, value] : strings)
        entries.push_back(node(key, utf16z(value), static_cast<std::uint32_t>(value.size() + 1), true, {}));
    const std::string table = node("040904B0", "", 0, true, entries);
    const std::string string_info = node("StringFileInfo", "", 0, true, {table});
    const std::string translation = node("Translation", le(0x04B00409, 4), 4, false, {});
    const std::string var_info = node("VarFileInfo", "", 0, true, {translation});
    return node("VS_VERSION_INFO", fixed, 52, false, {string_info, var_info});
}

std::string icon_file_bytes(const std::vector<icon_picture>& pictures) {
    std::string out = le(0, 2) + le(1, 2) + le(static_cast<std::uint32_t>(pictures.size()), 2);
    // Image data starts after the 6-byte header and one 16-byte entry per picture: with two
    // pictures, the first image sits at 38 and the second at 38 plus the first one's size.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    std::string data;
    for (const icon_picture& p : pictures) {
        out += std::string{static_cast<char>(p.width), static_cast<char>(p.height), 0, 0};
        out += le(1, 2) + le(32, 2) + le(static_cast<std::uint32_t>(p.data.size()), 4) + le(offset, 4);
        offset += static_cast<std::uint32_t>(p.data.size());
        data += p.data;
    }
    return out + data;
}

std::string png_picture(unsigned width, unsigned height, std::uint32_t rgba) {
    std::string rows;
    for (unsigned y = 0; y < height; ++y) {
        // Each row begins with a zero filter byte, so a 2 by 1 picture gives 9 bytes of row data.
        rows += '\0';
        for (unsigned x = 0; x < width; ++x)
            rows += be32(rgba);
    }
    const std::string header = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stored_zlib(rows)) +
           chunk("IEND", "");
}
