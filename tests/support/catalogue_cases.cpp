/*
 * Builds the damaged payloads shared by the reader's tests and the launcher's end-to-end tests.
 * Each payload is meant to be appended straight behind an image of image_size bytes. It ends with
 * a trailer whose offset points back at the payload's own start, where the catalogue text sits. A
 * row then changes one token, cuts the text short, or shifts the offset, and records the message
 * each side is expected to report.
 */
#include "support/catalogue_cases.h"

#include "support/container_fixtures.h"

// Name "a" is written as two bytes with its terminating zero. 102 is the character code of 'f', so
// the element is a file at offset 100.
std::string one_element_catalogue(const std::string& library_version, const std::string& size) {
    return "22 serialization::archive " + library_version + " 0 0 1 1 0 1 1 " +
           std::string("a\0", 2) + " 100 102 " + size + "\n";
}

std::vector<damaged_payload> damaged_payloads(std::size_t image_size) {
    // The payload lands right behind the image, so the catalogue begins at image_size.
    // offset_shift moves the trailer's offset beyond that point: 1u << 20 points one MiB past the
    // catalogue.
    const auto at = [image_size](const std::string& catalogue, std::size_t offset_shift = 0) {
        return catalogue + trailer_bytes(static_cast<std::uint32_t>(image_size + offset_shift));
    };
    const std::string good = one_element_catalogue();
    return {
        {"no_trailer", std::string(300, 'x'), "File read fail", true},
        {"last_token_not_a_number", at(one_element_catalogue("8", "x")), "File read fail", true},
        {"archive_signature_wrong",
         at("22 serialization::archivX 8 0 0 0 1\n"), "invalid signature", false},
        {"version_9", at(one_element_catalogue("9")), "unsupported version", false},
        {"damaged_header", at("2x serialization::archive 8 0 0 0 1\n"), "invalid signature", false},
        {"earlier_token_not_a_number",
         at("22 serialization::archive 8 0 0 1 1 0 1 1 " + std::string("a\0", 2) + " x 102 1\n"),
         "input stream error", false},
        {"offset_past_the_end", at(good, 1u << 20), "invalid signature", false},
        {"truncated_catalogue", at(good.substr(0, good.size() - 12)), "input stream error", false},
        // Each element takes at least 8 bytes of text, so this count is
        // refused before anything is read for it.
        {"count_beyond_its_bytes",
         at("22 serialization::archive 8 0 0 100 1 0 1 1 " + std::string("a\0", 2) + " 100 102 1\n"),
         "input stream error", false},
    };
}
