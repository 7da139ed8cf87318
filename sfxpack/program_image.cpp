#include "program_image.h"

#include <cstdio>

#include "header_reader.h"

std::optional<std::string> windows_program_problem(const boost::filesystem::path& file, std::uint64_t base,
                                                   std::uint64_t size) {
    header_reader image(file, base, size);
    const std::string not_pe = "not a Windows program (no PE image)";
    if (image.text(0, 2) != "MZ")
        return not_pe;
    const std::uint64_t pe = image.number(0x3C, 4);
    if (!image.good() || image.text(pe, 4) != std::string("PE\0\0", 4))
        return not_pe;
    const std::uint64_t machine = image.number(pe + 4, 2);
    const std::uint64_t characteristics = image.number(pe + 22, 2);
    const std::uint64_t optional_header = pe + 24;
    const std::uint64_t magic = image.number(optional_header, 2);
    const std::uint64_t subsystem = image.number(optional_header + 68, 2);
    if (!image.good())
        return std::string("its PE headers end early");

    constexpr std::uint64_t i386 = 0x14C, amd64 = 0x8664;
    constexpr std::uint64_t executable = 0x0002, dll = 0x2000;
    constexpr std::uint64_t pe32 = 0x10B, pe32_plus = 0x20B;
    constexpr std::uint64_t gui = 2, console = 3;
    char number[16];
    if (machine != i386 && machine != amd64) {
        std::snprintf(number, sizeof number, "0x%04X", static_cast<unsigned>(machine));
        return std::string("a PE image for machine ") + number + ", where only x86 and x64 programs can start";
    }
    if ((characteristics & dll) || !(characteristics & executable))
        return std::string("a PE image of a library, not of a program");
    if (magic != pe32 && magic != pe32_plus)
        return std::string("its PE optional header is of no known kind");
    if (subsystem != gui && subsystem != console)
        return "a PE image for subsystem " + std::to_string(subsystem) + ", neither a GUI nor a console program";
    return std::nullopt;
}
