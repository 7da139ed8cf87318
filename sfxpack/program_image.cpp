/*
 * Checks whether a file, or a byte range of a larger one, is a PE image the launcher could start,
 * and returns the first reason it cannot. Headers that end early count as one reason. The machine,
 * library flags, optional-header magic and subsystem are then checked in that order.
 */
#include "program_image.h"

#include <cstdio>

#include "image_file.h"
#include "main/pe_image.h"

std::optional<std::string> windows_program_problem(const boost::filesystem::path& file, std::uint64_t base,
                                                   std::uint64_t size) {
    const image_file program(file, base, size);
    std::optional<pe_image> image;
    std::uint64_t subsystem = 0;
    try {
        image = read_pe_image(program.window());
        if (!image)
            return std::string("not a Windows program (no PE image)");
        // The subsystem field sits at offset 68 in both the PE32 and PE32+ optional headers, so it
        // is read before the magic is checked.
        subsystem = program.window().u16(image->optional_header + 68, "optional header");
    } catch (const pe_format_error&) {
        return std::string("its PE headers end early");
    }
    const std::uint64_t machine = image->machine;
    const std::uint64_t characteristics = image->characteristics;
    const std::uint64_t magic = image->magic;

    constexpr std::uint64_t i386 = 0x14C, amd64 = 0x8664;
    constexpr std::uint64_t executable = 0x0002, dll = 0x2000;
    constexpr std::uint64_t pe32 = 0x10B, pe32_plus = 0x20B;
    constexpr std::uint64_t gui = 2, console = 3;
    char number[16];
    if (machine != i386 && machine != amd64) {
        // %04X pads to four hex digits: machine 0x1C0 is printed as "0x01C0".
        std::snprintf(number, sizeof number, "0x%04X", static_cast<unsigned>(machine));
        return std::string("a PE image for machine ") + number + ", where only x86 and x64 programs can start";
    }
    // A library flag, or a missing executable flag, each rule the image out.
    if ((characteristics & dll) || !(characteristics & executable))
        return std::string("a PE image of a library, not of a program");
    if (magic != pe32 && magic != pe32_plus)
        return std::string("its PE optional header is of no known kind");
    if (subsystem != gui && subsystem != console)
        return "a PE image for subsystem " + std::to_string(subsystem) + ", neither a GUI nor a console program";
    return std::nullopt;
}
