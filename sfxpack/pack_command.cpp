/*
 * Turns the pack command's options into a pack_request, then plans and writes the container.
 * plan_container does the checks and staging. run_pack then prints the plan's warnings and warns
 * when a level the user chose is below the program's own. It writes OUT while a progress meter
 * follows the bytes written, and at last prints the program and the launcher's level. Warnings and
 * progress go to standard error, so standard output holds only those result lines.
 */
#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "command.h"
#include "container_plan.h"
#include "container_writer.h"
#include "installed_launcher.h"
#include "launcher_level.h"
#include "progress_meter.h"
#include "tool_error.h"
#include "tool_system.h"

namespace fs = boost::filesystem;

namespace {

// Empty when --execution-level is not given. An unknown word is a usage error, exiting with 2 and
// showing the synopsis before the tree is planned.
std::optional<execution_level> chosen_level(const parsed_command& command) {
    const auto given = command.values.find("execution-level");
    if (given == command.values.end())
        return std::nullopt;
    const std::optional<execution_level> level = level_from_option(given->second);
    if (!level)
        throw usage_error("--execution-level takes invoker, highest or admin (or asInvoker, highestAvailable or requireAdministrator), not '" + given->second + "'");
    return level;
}

// The program's level is read again from its file. Any failure in reading it or in
// below_program_note prints nothing, and so does an empty note.
void warn_if_below_program(execution_level launcher, const fs::path& program) {
    try {
        const std::string note = below_program_note(launcher, program_level(program));
        if (!note.empty())
            std::cerr << "sfxpack: warning: execution level " << manifest_name(launcher) << ": " << note << '\n';
    } catch (const std::exception&) {
        // The user chose the level; a manifest that cannot be read changes nothing.
    }
}

fs::path pack_stub(const parsed_command& command) {
    const auto given = command.values.find("stub");
    // A --stub path is returned unchecked; only the installed launcher is tested for existence
    // here.
    if (given != command.values.end())
        return given->second;
    const fs::path installed = installed_launcher();
    boost::system::error_code ignored;
    // An error from exists counts as not existing, so an unreadable install directory gives the
    // same message.
    if (!fs::exists(installed, ignored))
        throw tool_error(installed.string(), "no launcher is installed with sfxpack here; "
                                             "name one with --stub LAUNCHER");
    return installed;
}

int run_pack(const parsed_command& command) {
    pack_request request;
    request.stub = pack_stub(command);
    // An explicit empty value, as in -o "", gets past option parsing and is refused here, exiting
    // with 2.
    request.output = command.values.at("output");
    if (request.output.empty())
        throw usage_error("-o/--output is empty: name the container to write");
    request.tree = command.operands[0];
    request.level = chosen_level(command);
    // --program and --icon are set only when given. Left empty, planning chooses the program, and
    // the icon comes from the program's face unless kept.
    if (const auto program = command.values.find("program"); program != command.values.end())
        request.program = program->second;
    request.allow_no_program = command.has("allow-no-program");
    if (const auto icon = command.values.find("icon"); icon != command.values.end())
        request.icon = icon->second;
    request.keep_launcher_resources = command.has("keep-launcher-resources");
    // Any refusal from planning comes before write_container, so a refused pack writes nothing to
    // OUT.
    const container_plan plan = plan_container(request);
    for (const std::string& warning : plan.warnings)
        std::cerr << "sfxpack: warning: " << printable_text(warning) << '\n';

    const std::optional<fs::path> program = plan.program_source();
    // Only a level the user gave is compared, since one taken from the program equals it.
    // plan.level.level is empty for a launcher with no manifest or one that is no Windows program.
    if (request.level && program && plan.level.level)
        warn_if_below_program(*plan.level.level, *program);

    // The meter's total is the whole container size, and the callback passes the running count of
    // bytes written. The meter is also told whether standard error is a terminal.
    progress_meter meter(std::cerr, tool_system::error_stream_is_terminal(), plan.container_size());
    write_container(plan, [&meter](std::uint64_t written) { meter.update(written); });
    meter.finish();
    // The result lines go to standard output only after the meter has finished on standard error.
    if (plan.program)
        std::cout << "program: " << printable_path(*plan.program) << '\n';
    // A launcher that is no Windows program prints no level line. A Windows one with no manifest
    // prints none, as launcher_level_line does.
    if (plan.level.windows_launcher)
        std::cout << "execution level: "
                  << (plan.level.level ? manifest_name(*plan.level.level) : "none (the launcher has no manifest)")
                  << '\n';
    return 0;
}

}  // namespace

const command& pack_command() {
    // Each option rule gives the name, the short letter (0 for none) and whether it takes a value.
    // A fourth field, where present, says whether run_command requires it; false lets the option
    // be left out.
    static const command pack{
        "pack",
        "sfxpack pack [--program PATH] [--allow-no-program] [--execution-level LEVEL] [--icon ICO] [--keep-launcher-resources] [--stub LAUNCHER] -o OUT DIR",
        "Writes the container OUT: the bytes of LAUNCHER, then every directory and file\n"
        "under DIR, then the catalogue and the trailer. Each directory's entries go in\n"
        "ascending UTF-16 order, a directory before its contents, so the same LAUNCHER\n"
        "and DIR always give the same bytes.\n"
        "\n"
        "The launcher starts the first .exe file of the catalogue, so pack puts the\n"
        "program first: the one --program names, else the .exe file nearest the top\n"
        "of DIR, else among equally near ones setup.exe or install.exe (any case);\n"
        "where that still leaves a choice, pack refuses and names the candidates.\n"
        "A Windows launcher's program must be a Windows program for x86 or x64.\n"
        "Prints the program, as \"program: PATH\".\n"
        "\n"
        "A Windows launcher asks Windows for the execution level the program's own\n"
        "manifest asks for (asInvoker without one), so that an installer that needs\n"
        "administrator rights is elevated once, with the launcher. The level is\n"
        "written into the launcher's manifest in place and the image's checksum is\n"
        "computed over the container; pack prints it as \"execution level: LEVEL\".\n"
        "\n"
        "A Windows launcher also takes the program's face: its icon (the icon group\n"
        "Explorer shows, with every image it names) and its version information\n"
        "(description, product, company, versions), so that the container looks like\n"
        "the installer it carries. The launcher's resources are rebuilt whole as the\n"
        "image's last section; its manifest stays. Where the program has no icon or\n"
        "no version information, or a malformed one (pack warns), the launcher's own\n"
        "stays. --icon gives the icon instead; --keep-launcher-resources keeps the\n"
        "launcher's own icon and version information.\n"
        "\n"
        "Refuses, before anything is written, a tree the launcher could not use: no\n"
        ".exe file, names Windows cannot hold or would take for one another, symbolic\n"
        "links, special files, more than 2 GiB, a launcher that is already signed\n"
        "(sign the container instead). OUT is replaced whole or not at all.\n"
        "On a terminal, a pack that takes a while shows its progress on standard error.\n"
        "\n"
        "options:\n"
        "  --stub LAUNCHER      the launcher executable that carries the payload; by\n"
        "                       default the Windows launcher installed with sfxpack\n"
        "  -o, --output OUT     the container to write\n"
        "  --program PATH       the program to start: its path inside DIR\n"
        "  --allow-no-program   pack a tree without any .exe file (the launcher will\n"
        "                       then fail to start anything)\n"
        "  --execution-level LEVEL\n"
        "                       invoker, highest or admin: the launcher asks for\n"
        "                       asInvoker, highestAvailable or requireAdministrator,\n"
        "                       whatever the program's manifest says\n"
        "  --icon ICO           every image of the icon file ICO becomes the\n"
        "                       container's icon, in place of the program's\n"
        "  --keep-launcher-resources\n"
        "                       keep the launcher's own icon and version information\n"
        "                       rather than take the program's\n"
        "  -h, --help           show this help\n",
        {{"stub", 0, true, false}, {"output", 'o', true}, {"program", 0, true, false},
         {"allow-no-program", 0, false},
         {"execution-level", 0, true, false}, {"icon", 0, true, false},
         {"keep-launcher-resources", 0, false}},
        {"DIR"},
        run_pack};
    return pack;
}
