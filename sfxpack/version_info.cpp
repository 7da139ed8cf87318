/*
 * Reads the visible strings of a VS_VERSIONINFO block. read_node decodes one node's header and
 * key, and it places the node's value and children inside the bounds it was given. children_of
 * steps from sibling to sibling at 4-byte boundaries inside its parent. read_version_strings
 * checks the root and its fixed file information, then copies five named strings from the first
 * string table under StringFileInfo. Every failure is a std::runtime_error with a message that
 * begins "its version information".
 */
#include "version_info.h"

#include <cstdint>
#include <vector>

#include "main/byte_window.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

// This signature must be the first 32-bit word of the root's value.
constexpr std::uint32_t fixed_info_signature = 0xFEEF04BD;
constexpr std::size_t fixed_info_size = 52;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error("its version information " + why); }

// Rounds up to a multiple of 4, e.g. 13 becomes 16 and 16 stays 16.
std::size_t aligned(std::size_t at) { return (at + 3) & ~std::size_t(3); }

// One node of the block: wLength, wValueLength, wType, a key ended by a zero
// unit, its value and its children, each on a 4-byte boundary.
struct node {
    // The key is held without its ending zero unit. value, children and end are byte offsets into
    // the whole block.
    std::u16string key;
    std::size_t value = 0, value_length = 0;  // value_length as stored
    bool text = false;
    std::size_t children = 0, end = 0;
};

// Callers keep at no greater than limit, so limit - at cannot wrap.
node read_node(const std::string& block, std::size_t at, std::size_t limit) {
    if (limit - at < 6)
        fail("is cut short");
    const std::size_t length = load_u16(block, at);
    // A length below 6 could not hold the three header fields. A length past limit would let the
    // node reach outside its parent.
    if (length < 6 || length > limit - at)
        fail(length < 6 ? "has a node too short for its header" : "is cut short");
    node n;
    n.end = at + length;
    n.value_length = load_u16(block, at + 2);
    // wType 1 marks text, and its value length counts 16-bit units rather than bytes.
    n.text = load_u16(block, at + 4) == 1;
    std::size_t i = at + 6;
    // The key is read a unit at a time and must end inside the node.
    for (;; i += 2) {
        if (i + 2 > n.end)
            fail("has a name with no end");
        const char16_t unit = static_cast<char16_t>(load_u16(block, i));
        if (unit == 0)
            break;
        n.key.push_back(unit);
    }
    // The value starts at the 4-byte boundary after the key's zero unit, e.g. a zero unit at
    // offset 20 puts the value at 24.
    n.value = std::min(aligned(i + 2), n.end);
    // A text value that runs past its node is cut at the end of the node instead of refused,
    // because tools disagree on its unit. A binary value that runs past its node fails.
    const std::size_t value_bytes = n.text ? 2 * n.value_length : n.value_length;
    if (value_bytes > n.end - n.value && !n.text)
        fail("has a value longer than its node");
    // With the value at 24 and 4 binary bytes, the children start at 28. Both offsets are clamped
    // to the node's end.
    n.children = std::min(aligned(n.value + std::min(value_bytes, n.end - n.value)), n.end);
    return n;
}

std::vector<node> children_of(const std::string& block, const node& parent) {
    std::vector<node> out;
    // Each sibling is read within the parent's end. The next sibling starts at the 4-byte boundary
    // after the previous one.
    for (std::size_t at = parent.children; at < parent.end; at = aligned(out.back().end)) {
        out.push_back(read_node(block, at, parent.end));
        // The walk stops whenever the next position would not move forward.
        if (aligned(out.back().end) <= at)
            break;
    }
    return out;
}

// A string's value: its units up to the first zero, within its node (some
// tools count its length in bytes, others in units). A lone surrogate becomes
// U+FFFD: the text is for display.
std::string text_of(const std::string& block, const node& n) {
    // text_of reads to the first zero unit or the node's end, and it ignores the stored value
    // length.
    std::string out;
    for (std::size_t i = n.value; i + 2 <= n.end; i += 2) {
        char32_t c = load_u16(block, i);
        if (c == 0)
            break;
        // A high surrogate followed by a low one forms one character, e.g. D83D DE00 gives
        // U+1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 4 <= n.end) {
            const char32_t low = load_u16(block, i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        encode_utf8_character(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c, out);
    }
    return out;
}

}  // namespace

// Only the first string table is used. A table after it is still walked, so a malformed table
// after the first one also fails.
version_strings read_version_strings(const std::string& block) {
    const node root = read_node(block, 0, block.size());
    if (root.key != u"VS_VERSION_INFO")
        fail("does not begin with VS_VERSION_INFO");
    // The fixed information must be exactly 52 bytes, lie inside the root, and begin with the
    // signature.
    if (root.value_length != fixed_info_size || root.value + fixed_info_size > root.end ||
        load_u32(block, root.value) != fixed_info_signature)
        fail("has no fixed file information");

    version_strings strings;
    bool table_seen = false;
    for (const node& info : children_of(block, root)) {
        if (info.key != u"StringFileInfo")
            continue;
        for (const node& table : children_of(block, info)) {
            const std::vector<node> entries = children_of(block, table);
            if (table_seen)
                continue;
            table_seen = true;
            for (const node& entry : entries) {
                const std::pair<const char16_t*, std::string*> wanted[] = {
                    {u"FileDescription", &strings.file_description},
                    {u"ProductName", &strings.product_name},
                    {u"CompanyName", &strings.company_name},
                    {u"FileVersion", &strings.file_version},
                    {u"ProductVersion", &strings.product_version},
                };
                // Keys not in this list are ignored. A key that repeats within the first table
                // overwrites the earlier value.
                for (const auto& [key, field] : wanted) {
                    if (entry.key == key)
                        *field = text_of(block, entry);
                }
            }
        }
    }
    return strings;
}
