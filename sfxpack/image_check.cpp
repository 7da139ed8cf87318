/*
 * Gathers readable sentences about a PE image the loader would balk at. image_problems wraps the
 * source in a byte_window and parses it with read_pe_image. When the optional header's magic is
 * known, it runs the alignment, section-layout, resource and, if asked, checksum checks in turn,
 * each appending to one shared list. A pe_format_error that no check catches adds one line and
 * ends the checks. checksum_problem runs only the checksum check and returns its first message.
 */
#include "image_check.h"

#include <algorithm>

#include "main/pe_image.h"
#include "pe_checksum.h"
#include "pe_resources.h"

namespace {

bool power_of_two(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Rounds n up to a multiple of alignment; e.g. align_up(0x2A0, 0x1000) = 0x1000. A zero alignment
// leaves n unchanged, so a broken SectionAlignment, already reported, does not divide by zero.
std::uint64_t align_up(std::uint64_t n, std::uint64_t alignment) {
    return alignment == 0 ? n : (n + alignment - 1) / alignment * alignment;
}

void check_alignments(const pe_image& image, std::vector<std::string>& problems) {
    if (!power_of_two(image.file_alignment) || image.file_alignment < 512 || image.file_alignment > 65536)
        problems.push_back("the image's FileAlignment " + std::to_string(image.file_alignment) +
                           " is not a power of two from 512 to 65536");
    if (!power_of_two(image.section_alignment) || image.section_alignment < image.file_alignment)
        problems.push_back("the image's SectionAlignment " + std::to_string(image.section_alignment) +
                           " is not a power of two at least its FileAlignment");
    if (image.sections.size() > 96)
        problems.push_back("the image has " + std::to_string(image.sections.size()) +
                           " sections, more than the loader takes (96)");
    // Each section header takes 40 bytes, so the headers must reach past section_table plus 40 per
    // section; e.g. a table at 0x178 with 4 sections needs a SizeOfHeaders of at least 0x218.
    if (image.size_of_headers < image.section_table + 40 * image.sections.size())
        problems.push_back("the image's SizeOfHeaders does not cover its section table");
}

void check_sections(const pe_image& image, std::uint64_t file_size, std::vector<std::string>& problems) {
    // Sections must follow one another in address order with no gaps. The first begins at the
    // headers rounded up to SectionAlignment. Each next one begins where the one before it ends,
    // using the larger of its virtual and raw sizes, rounded up. SizeOfImage must equal the end of
    // the last one.
    std::uint64_t next_address = align_up(image.size_of_headers, image.section_alignment);
    for (const pe_section& s : image.sections) {
        const std::string name = "the image's section \"" + s.name + "\"";
        if (s.virtual_address != next_address)
            problems.push_back(name + " begins at " + std::to_string(s.virtual_address) + ", not at " +
                               std::to_string(next_address) + " right after the one before it");
        if (s.raw_size > 0 && image.file_alignment != 0 &&
            (s.raw_pointer % image.file_alignment != 0 || s.raw_size % image.file_alignment != 0))
            problems.push_back(name + " does not lie on the image's FileAlignment");
        // Widened to 64 bits so that pointer plus size cannot wrap.
        if (std::uint64_t(s.raw_pointer) + s.raw_size > file_size)
            problems.push_back(name + " runs past the end of the file");
        next_address = align_up(std::uint64_t(s.virtual_address) + std::max(s.virtual_size, s.raw_size),
                                image.section_alignment);
    }
    if (image.size_of_image != next_address)
        problems.push_back("the image's SizeOfImage is " + std::to_string(image.size_of_image) + ", its sections need " +
                           std::to_string(next_address));
}

void check_resources(const byte_window& file, const pe_image& image, std::vector<std::string>& problems) {
    try {
        const resource_tree tree = read_resource_tree(file, image);
        for (const resource_entry& entry : tree.entries) {
            // One entry outside the sections is enough; the check stops at the first, so it adds a
            // single line.
            if (!image.file_offset(entry.data_address, entry.size)) {
                problems.push_back("the image's resource tree points at data outside its sections");
                return;
            }
        }
    } catch (const pe_format_error& error) {
        problems.push_back(std::string("the image's resources: ") + error.what());
    }
}

void check_checksum(byte_source& source, const pe_image& image, std::vector<std::string>& problems) {
    // A zero CheckSum is taken as no checksum at all and is never reported.
    if (image.checksum == 0)
        return;
    pe_checksum sum;
    std::string block(64 * 1024, '\0');
    const std::uint64_t field = image.checksum_field();
    for (std::uint64_t at = 0; at < source.size(); at += block.size()) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), source.size() - at));
        source.read(at, &block[0], count);
        // The four checksum bytes are summed as zero, since the stored value cannot include
        // itself. Only the field bytes that fall in the current block are cleared, so a field
        // split across two blocks is still zeroed.
        for (std::uint64_t i = std::max(at, field); i < std::min(at + count, field + 4); ++i)
            block[i - at] = '\0';
        sum.add(block.data(), count);
    }
    if (sum.value() != image.checksum)
        problems.push_back("the image's CheckSum is " + std::to_string(image.checksum) + ", the file's bytes sum to " +
                           std::to_string(sum.value()));
}

}  // namespace

std::vector<std::string> image_problems(byte_source& source, checksum_check checksum) {
    const byte_window file(source);
    std::vector<std::string> problems;
    try {
        const std::optional<pe_image> image = read_pe_image(file);
        if (!image)
            return problems;
        if (!image->known_magic()) {
            problems.push_back("the image's optional header is of no kind Windows knows");
            return problems;
        }
        check_alignments(*image, problems);
        check_sections(*image, source.size(), problems);
        check_resources(file, *image, problems);
        if (checksum == checksum_check::included)
            check_checksum(source, *image, problems);
    } catch (const pe_format_error& error) {
        problems.push_back(std::string("the image: ") + error.what());
    }
    return problems;
}

std::optional<std::string> checksum_problem(byte_source& source) {
    std::vector<std::string> problems;
    try {
        const std::optional<pe_image> image = read_pe_image(byte_window(source));
        if (image && image->known_magic())
            check_checksum(source, *image, problems);
    } catch (const pe_format_error&) {
        // image_problems says why the image cannot be read.
    }
    if (problems.empty())
        return std::nullopt;
    return problems.front();
}
