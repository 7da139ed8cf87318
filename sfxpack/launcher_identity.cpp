/*
 * Tells one of the launchers from any other file by reading its executable image. A PE image is
 * tried first, and is the launcher when the first assemblyIdentity element of its manifest names
 * sfx.sfxmain. Failing that, an image starting with the ELF magic is the launcher when one of its
 * note sections holds the 28-byte launcher note, found through the header and section table read
 * by hand.
 */
#include "launcher_identity.h"

#include "image_file.h"
#include "main/pe_image.h"
#include "pe_manifest.h"

namespace {

// The manifest's own identity is its first assemblyIdentity element; those
// of the assemblies it depends on come later.
bool names_the_launcher(const std::string& manifest) {
    const std::size_t start = manifest.find("<assemblyIdentity");
    if (start == std::string::npos)
        return false;
    // Without a closing '>' the find gives npos, and the element runs to the end of the text. The
    // name on a later dependency's assemblyIdentity is never looked at.
    const std::string element = manifest.substr(start, manifest.find('>', start) - start);
    return element.find("name=\"sfx.sfxmain\"") != std::string::npos ||
           element.find("name='sfx.sfxmain'") != std::string::npos;
}

std::uint64_t word_at(const byte_window& image, std::uint64_t at, bool wide, const char* field) {
    return wide ? image.u32(at, field) | std::uint64_t(image.u32(at + 4, field)) << 32 : image.u32(at, field);
}

// Raises pe_format_error where the section table runs past the file.
bool carries_launcher_note(const byte_window& image) {
    const std::string note("\x04\0\0\0\x0c\0\0\0\x01\0\0\0SFX\0sfx.sfxmain\0", 28);
    if (!image.fits(0, 6))
        return false;
    const std::string ident = image.bytes(0, 6, "ELF header");
    // Only EI_DATA 1 (little-endian) is looked at; any other byte order counts as no launcher.
    // EI_CLASS 2 (ELFCLASS64) picks the 64-bit offsets below.
    if (ident.compare(0, 4, "\x7f" "ELF") != 0 || ident[5] != 1)
        return false;
    const bool wide = ident[4] == 2;
    const std::uint64_t sh_offset = word_at(image, wide ? 0x28 : 0x20, wide, "ELF header");
    const std::uint64_t sizes = wide ? 0x34 : 0x28;
    // e_shentsize and e_shnum lie 6 and 8 bytes past e_ehsize, whose offset differs by class.
    const std::uint64_t sh_size = image.u16(sizes + 6, "ELF header");
    const std::uint64_t sh_count = image.u16(sizes + 8, "ELF header");
    constexpr std::uint64_t note_type = 7;       // SHT_NOTE
    constexpr std::uint64_t longest_note = 4096;  // ours is 28 bytes; others are read no further
    for (std::uint64_t i = 0; i < sh_count; ++i) {
        const std::uint64_t entry = sh_offset + sh_size * i;
        if (image.u32(entry + 4, "section table") != note_type)
            continue;
        const std::uint64_t offset = word_at(image, entry + (wide ? 24 : 16), wide, "section table");
        const std::uint64_t size = word_at(image, entry + (wide ? 32 : 20), wide, "section table");
        // A note section over 4096 bytes, or one running past the file, is passed over unread.
        if (size <= longest_note && image.fits(offset, size) &&
            image.bytes(offset, size, "note").find(note) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> not_a_launcher(const boost::filesystem::path& file) {
    const image_file image(file);
    try {
        if (const std::optional<pe_image> pe = read_pe_image(image.window())) {
            const std::optional<pe_manifest> manifest = read_manifest(image.window(), *pe);
            if (manifest && names_the_launcher(manifest->text))
                return std::nullopt;
            return std::string("a Windows program, but not the launcher (its manifest does not name sfx.sfxmain)");
        }
    } catch (const std::exception& error) {
        // Any std::exception from reading the PE headers or manifest becomes the reason, not an
        // error of the caller.
        return std::string("a Windows program whose manifest cannot be read (") + error.what() + ")";
    }
    try {
        if (image.window().fits(0, 4) && image.window().bytes(0, 4, "ELF header") == "\x7f" "ELF")
            return carries_launcher_note(image.window()) ? std::nullopt
                                                         : std::optional<std::string>("a program, but not the launcher");
    } catch (const pe_format_error&) {
        return std::string("a program whose headers are cut short");
    }
    return std::string("no program at all");
}
