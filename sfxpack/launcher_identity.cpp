#include "launcher_identity.h"

#include "header_reader.h"
#include "pe_manifest.h"

namespace {

// The manifest's own identity is its first assemblyIdentity element; those
// of the assemblies it depends on come later.
bool names_the_launcher(const std::string& manifest) {
    const std::size_t start = manifest.find("<assemblyIdentity");
    if (start == std::string::npos)
        return false;
    const std::string element = manifest.substr(start, manifest.find('>', start) - start);
    return element.find("name=\"sfx.sfxmain\"") != std::string::npos ||
           element.find("name='sfx.sfxmain'") != std::string::npos;
}

bool carries_launcher_note(header_reader& image) {
    const std::string note("\x04\0\0\0\x0c\0\0\0\x01\0\0\0SFX\0sfx.sfxmain\0", 28);
    const std::string ident = image.text(0, 6);
    if (ident.size() < 6 || ident.compare(0, 4, "\x7f" "ELF") != 0 || ident[5] != 1)
        return false;
    const bool wide = ident[4] == 2;
    const int word = wide ? 8 : 4;
    const std::uint64_t sh_offset = image.number(wide ? 0x28 : 0x20, word);
    const std::uint64_t sizes = wide ? 0x34 : 0x28;
    const std::uint64_t sh_size = image.number(sizes + 6, 2), sh_count = image.number(sizes + 8, 2);
    constexpr std::uint64_t note_type = 7;       // SHT_NOTE
    constexpr std::uint64_t longest_note = 4096;  // ours is 28 bytes; others are read no further
    for (std::uint64_t i = 0; i < sh_count && image.good(); ++i) {
        const std::uint64_t entry = sh_offset + sh_size * i;
        if (image.number(entry + 4, 4) != note_type)
            continue;
        const std::uint64_t offset = image.number(entry + (wide ? 24 : 16), word);
        const std::uint64_t size = image.number(entry + (wide ? 32 : 20), word);
        if (size <= longest_note && image.text(offset, size).find(note) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> not_a_launcher(const boost::filesystem::path& file) {
    header_reader image(file);
    try {
        if (const std::optional<pe_facts> facts = read_pe_facts(image)) {
            if (facts->manifest && names_the_launcher(facts->manifest->text))
                return std::nullopt;
            return std::string("a Windows program, but not the launcher (its manifest does not name sfx.sfxmain)");
        }
    } catch (const std::exception& error) {
        return std::string("a Windows program whose manifest cannot be read (") + error.what() + ")";
    }
    header_reader elf(file);
    if (elf.text(0, 4) == "\x7f" "ELF")
        return carries_launcher_note(elf) ? std::nullopt
                                          : std::optional<std::string>("a program, but not the launcher");
    return std::string("no program at all");
}
