#ifndef SFX_PLATFORM_LAUNCHER_NOTE_H
#define SFX_PLATFORM_LAUNCHER_NOTE_H

// The mark by which sfxpack knows a POSIX build of the launcher: an ELF note
// in a section of its own, kept by the linker and by strip. The Windows
// launcher is known by the name in its manifest instead. Included once, by the
// program's entry point.

#include <cstdint>

namespace platform {

struct elf_launcher_note {
    std::uint32_t name_size;
    std::uint32_t description_size;
    std::uint32_t type;
    char name[4];
    char description[12];
};

[[gnu::used, gnu::section(".note.sfx.launcher")]] alignas(4) static const elf_launcher_note launcher_note = {
    4, 12, 1, {'S', 'F', 'X', '\0'}, {'s', 'f', 'x', '.', 's', 'f', 'x', 'm', 'a', 'i', 'n', '\0'}};

}  // namespace platform

#endif
