/*
 * Implements the verify command. run_verify opens the container and collects problems in a fixed
 * order: the container's own structure, the launch plan, whether there is a program, the
 * launcher's manifest and image, whether the launched program suits a Windows launcher, the PE
 * image rules, and the signature digest. The PE checksum is checked last, and only when nothing
 * else was found. Any problem sends every line to report and exits with 1. A sound file gets
 * print_summary and 0. verify_command binds the usage, the help text, the one option and
 * run_verify into a single static command.
 */
#include <iostream>

#include "command.h"
#include "container_face.h"
#include "image_check.h"
#include "image_file.h"
#include "image_extent.h"
#include "launcher_identity.h"
#include "launcher_level.h"
#include "program_image.h"
#include "signature_digest.h"

namespace {

// Where the launcher's level is below what the packed program asks for.
std::string program_level_note(const std::string& file, const std::list<SFXElement>& elements,
                               const launch_plan& launch) {
    // The note needs both a program in the plan and a level that the launcher declares. Without
    // either one there is nothing to compare, so the note stays empty.
    const std::optional<execution_level> launcher = launcher_level(file);
    if (!launch.program || !launcher)
        return std::string();
    // Only a file item whose path equals the planned program is measured. Directories and other
    // files are passed over.
    for (const SFXElement& element : elements) {
        if (element.kind != 'f' || element.path != *launch.program)
            continue;
        // A program image that cannot be read costs only the note. The summary line is still
        // printed, without the parenthesis.
        try {
            const std::string note = below_program_note(
                *launcher, program_level(file, static_cast<std::uint64_t>(element.offset),
                                         static_cast<std::uint64_t>(element.size)));
            // A non-empty note becomes " (note)" so it can follow the level on the same output
            // line. An empty note is returned unchanged.
            return note.empty() ? note : " (" + note + ")";
        } catch (const std::exception&) {
            return std::string();
        }
    }
    return std::string();
}

// The Windows launcher starts only a Windows program for x86 or x64.
void add_windows_program_problem(const std::string& file, const std::list<SFXElement>& elements,
                                 const std::wstring& program, std::vector<check_problem>& problems) {
    // item counts the position of each element in the list, because the problem names the program
    // by its index into the item names. The elements are a std::list and cannot be indexed.
    std::size_t item = 0;
    for (const SFXElement& element : elements) {
        // A match also needs a non-negative offset and size, because they are cast to unsigned
        // 64-bit values. Any other element, matched or not, is counted and passed over.
        if (element.kind == 'f' && element.path == program && element.offset >= 0 && element.size >= 0) {
            if (const std::optional<std::string> why = windows_program_problem(
                    file, static_cast<std::uint64_t>(element.offset), static_cast<std::uint64_t>(element.size)))
                problems.push_back({item, "the launcher cannot start it: " + *why});
            // Only the first matching element is examined, whether or not it has a problem.
            return;
        }
        ++item;
    }
}

// The problem is placed against the whole container, not against one item.
check_problem launcher_image_problem(const std::string& why) {
    return {check_problem::whole_container, "the launcher's image: " + why};
}

// digest is dereferenced whenever the container has a certificate table. run_verify meets this by
// computing the digest for every container that has one.
void print_summary(const std::string& file, const SFXContainer& container, const launch_plan& launch,
                   const std::optional<signature_digest_check>& digest) {
    const auto& elements = container.elements();
    std::size_t files = 0, directories = 0;
    // bytes sums only the sizes of file items. Every item whose kind is not 'f' is counted as a
    // directory.
    long long bytes = 0;
    for (const SFXElement& element : elements) {
        if (element.kind == 'f') {
            ++files;
            bytes += element.size;
        } else {
            ++directories;
        }
    }
    std::cout << "program: " << (launch.program ? printable_path(*launch.program) : "none") << '\n';
    // This line appears only when launcher_level_line yields a level. That level line also gates
    // the Windows program check in run_verify.
    if (const std::optional<std::string> level = launcher_level_line(file))
        std::cout << "execution level: " << printable_text(*level) << program_level_note(file, elements, launch) << '\n';
    for (const std::string& line : container_face_lines(file, elements, launch.program))
        std::cout << line << '\n';
    std::cout << "PATH: ";
    // An empty PATH prints "not set". Otherwise the entries are joined with ';', for example "a;b"
    // for two entries.
    if (launch.path.empty())
        std::cout << "not set";
    for (std::size_t i = 0; i < launch.path.size(); ++i)
        std::cout << (i ? ";" : "") << in_workspace(launch.path[i]);
    std::cout << "\nRIVOREV_DEPLOY: " << (launch.deploy ? in_workspace(*launch.deploy) : "not set") << '\n';
    // Each noun agrees with its count, e.g. "1 file, 2 directories), 1 byte".
    std::cout << "items: " << elements.size() << " (" << files << (files == 1 ? " file, " : " files, ")
              << directories << (directories == 1 ? " directory), " : " directories), ") << bytes
              << (bytes == 1 ? " byte\n" : " bytes\n");
    if (const auto& table = container.certificate_table()) {
        std::cout << "signed: yes, a certificate table of " << table->size << " bytes at " << table->offset
                  << ", " << signature_digest_summary(*digest) << '\n';
    } else {
        std::cout << "signed: no (its content cannot be checked: the format has no checksum)\n";
    }
}

int run_verify(const parsed_command& command) {
    // The command declares one operand, FILE, so operands[0] is expected to be present.
    const std::string file = command.operands[0];
    const auto container = open_container(file);
    const auto& elements = container->elements();
    const std::vector<std::string> names = item_names(elements);
    // names labels the items in every problem line, in the order of the elements.
    std::vector<check_problem> problems = container_problems(file, *container, names);

    launch_plan launch;
    // When plan_launch throws, launch keeps its default value. The checks below then see that
    // default plan.
    try {
        launch = plan_launch(elements);
    } catch (const std::exception& error) {
        problems.push_back({check_problem::whole_container,
                            std::string("the launcher cannot compose its environment (") + error.what() + ")"});
    }
    // --allow-no-program suppresses only this problem.
    if (!launch.program && !command.has("allow-no-program"))
        problems.push_back({check_problem::whole_container,
                            "no .exe file, so the launcher would have no program to start"});
    // A manifest problem replaces the image check. Otherwise not_a_launcher runs only when
    // image_end(file) yields a value, and it contributes a problem only when it returns a reason.
    if (const std::optional<std::string> problem = launcher_manifest_problem(file)) {
        problems.push_back({check_problem::whole_container, *problem});
    } else if (const std::optional<std::string> why = image_end(file) ? not_a_launcher(file) : std::nullopt) {
        problems.push_back({check_problem::whole_container, "the image in front of the payload is " + *why});
    }
    // The check that the program can be started applies only when the launcher has an execution
    // level line.
    if (launch.program && launcher_level_line(file))
        add_windows_program_problem(file, elements, *launch.program, problems);
    {
        // The image is opened in its own block, so it is released before the signature is checked.
        // The checksum is left out here and checked separately at the end.
        image_file image(file);
        for (const std::string& problem : image_problems(image.source(), checksum_check::left_out))
            problems.push_back(launcher_image_problem(problem));
    }
    // The signature's digest: the only check of the content itself.
    std::optional<signature_digest_check> digest;
    // An unsigned container has no digest, so it gets neither a digest problem nor a digest
    // summary.
    if (const auto& table = container->certificate_table())
        digest = check_signature_digest(file, *table);
    if (const std::optional<std::string> problem = digest ? signature_digest_problem(*digest) : std::nullopt)
        problems.push_back({check_problem::whole_container, *problem});
    // Any change to the file breaks its checksum: a mismatch is only worth
    // a line when nothing else explains it.
    if (problems.empty()) {
        // The file is opened again for the checksum, because the first image_file has already gone
        // out of scope.
        image_file image(file);
        if (const std::optional<std::string> problem = checksum_problem(image.source()))
            problems.push_back(launcher_image_problem(*problem));
    }
    // Problems are reported together, and the summary is printed only when there are none.
    if (!problems.empty()) {
        report(file, names, problems);
        return 1;
    }
    print_summary(file, *container, launch, digest);
    return 0;
}

}  // namespace

// The descriptor is a function-local static. It is built on the first call, and the returned
// reference stays valid for the rest of the program.
const command& verify_command() {
    static const command verify{
        "verify", "sfxpack verify [--allow-no-program] FILE",
        "Checks the container FILE against every rule the launcher relies on without\n"
        "checking it: each item a file or a directory, offsets and sizes not negative,\n"
        "file data between the launcher's image and the catalogue, no path that leaves\n"
        "the workspace or that Windows cannot hold, each directory listed before its\n"
        "contents, no two paths Windows would take for one (a short-name alias such as\n"
        "LONGFI~1.TXT beside the long name included), an .exe file to start, and a\n"
        "Windows launcher's manifest that Windows can read, and an image the Windows\n"
        "loader takes: its section table, SizeOfImage, alignments, a well-formed\n"
        "resource tree inside the image, and a PE checksum that matches the file.\n"
        "Bytes after the trailer are fine. A signed container is read, as the launcher\n"
        "reads it, only up to its certificate table; anything in or behind the table\n"
        "besides the signatures is a problem, as the signature does not cover it.\n"
        "The digest each signature holds of the file is computed again: a mismatch\n"
        "means the file changed after it was signed. An unsigned container's content\n"
        "cannot be checked: the format has no checksum.\n"
        "\n"
        "When FILE is sound, prints what the launcher will do: the program it starts,\n"
        "the execution level a Windows launcher asks for, where its icon and version\n"
        "information came from, the PATH and RIVOREV_DEPLOY it composes, the number\n"
        "of items and bytes, and whether the container is signed.\n"
        "Otherwise prints one line per problem on standard error.\n"
        "\n"
        "options:\n"
        "  --allow-no-program   accept a container without any .exe file\n"
        "  -h, --help           show this help\n",
        {{"allow-no-program", 0, false}},
        {"FILE"},
        run_verify};
    return verify;
}
