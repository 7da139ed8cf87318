/*
 * Prints the items of a container, one line each, in catalogue order. With -l it first prints the
 * launcher's execution level line and the lines on where its icon and version information came
 * from. Each item's line then gives its kind, data offset and size before the path.
 */
#include <iostream>

#include "command.h"
#include "container_face.h"
#include "launcher_level.h"

namespace {

int run_list(const parsed_command& command) {
    const auto container = open_container(command.operands[0]);
    const bool long_form = command.has("long");
    if (long_form) {
        if (const std::optional<std::string> level = launcher_level_line(command.operands[0]))
            std::cout << "execution level: " << printable_text(*level) << '\n';
        std::optional<std::wstring> program;
        try {
            // When plan_launch throws, program stays empty and container_face_lines is called
            // without it.
            program = plan_launch(container->elements()).program;
        } catch (const std::exception&) {
            // verify says why; list shows the resources all the same.
        }
        for (const std::string& line : container_face_lines(command.operands[0], container->elements(), program))
            std::cout << line << '\n';
    }
    for (const SFXElement& element : container->elements()) {
        if (long_form) {
            const unsigned char kind = static_cast<unsigned char>(element.kind);
            // Kinds 0x21 to 0x7e print as the character; all others, space included, print as
            // \xHH. Kind 0x05 prints as \x05 and kind 0xE9 as \xE9.
            if (kind > 0x20 && kind < 0x7f)
                std::cout << element.kind;
            else
                std::cout << "\\x" << "0123456789ABCDEF"[kind >> 4] << "0123456789ABCDEF"[kind & 15];
            std::cout << ' ' << element.offset << ' ' << element.size << ' ';
        }
        std::cout << printable_path(element.path) << '\n';
    }
    return 0;
}

}  // namespace

const command& list_command() {
    static const command list{
        "list", "sfxpack list [-l] FILE",
        "Prints the path of every item of the container FILE, one per line, in\n"
        "catalogue order. Bytes after the trailer (a code signature) are fine.\n"
        "\n"
        "options:\n"
        "  -l, --long   print kind (f or d), data offset, size in bytes and path,\n"
        "               after first lines with a Windows launcher's execution level\n"
        "               and where its icon and version information came from\n"
        "  -h, --help   show this help\n",
        {{"long", 'l', false}},
        {"FILE"},
        run_list};
    return list;
}
