/*
 * Builds the catalogue as a stream of space-separated tokens in the archive layout the launcher
 * reads, plus the trailer that points to it.
 */
#include "catalogue_writer.h"

#include "text/utf16.h"

namespace {

void put_number(std::string& out, long long value) {
    out += ' ';
    out += std::to_string(value);
}

// A path is written as its UTF-16 unit count, a space, then each unit as two raw bytes, low byte
// first. L"a" becomes " 1 " followed by 'a' and a zero byte.
void put_wide(std::string& out, const std::wstring& text) {
    const std::u16string units = encode_utf16(text);
    put_number(out, static_cast<long long>(units.size()));
    out += ' ';
    for (char16_t unit : units) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
}

}  // namespace

std::string write_catalogue(const std::list<SFXElement>& elements) {
    std::string out = "22 serialization::archive";
    for (long long header : {8, 0, 0})  // library version, list tracking, list version
        put_number(out, header);
    put_number(out, static_cast<long long>(elements.size()));
    put_number(out, 1);  // item version
    // The element tracking level and class version appear only before the first element, so an
    // empty list writes neither.
    if (!elements.empty()) {
        put_number(out, 0);  // element tracking level
        put_number(out, 1);  // element class version
    }
    for (const SFXElement& element : elements) {
        put_wide(out, element.path);
        put_number(out, element.offset);
        put_number(out, static_cast<unsigned char>(element.kind));
        put_number(out, element.size);
    }
    out += '\n';
    return out;
}

std::string write_trailer(std::uint32_t catalogue_offset) {
    std::string out(SFX_SIGNATURE, sfx_signature_length);
    // The offset is stored as four bytes, low byte first: 0x01020304 becomes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((catalogue_offset >> shift) & 0xFF);
    return out;
}
