// sfxpack: makes and checks the launcher's containers.

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "certificate_table.h"
#include "command_line.h"
#include "container_check.h"
#include "container_writer.h"
#include "execution_level.h"
#include "image_extent.h"
#include "launcher_level.h"
#include "installed_launcher.h"
#include "main/container.h"
#include "main/sfx_error.h"
#include "platform/platform.h"
#include "progress_meter.h"
#include "signature_digest.h"
#include "sfx_version.h"
#include "tool_error.h"
#include "tool_system.h"

namespace fs = boost::filesystem;

namespace {

const char* const exit_status_text =
    "exit status:\n"
    "  0  success\n"
    "  1  failure (for verify: a problem was found)\n"
    "  2  usage error\n";

struct command {
    const char* name;
    const char* synopsis;
    const char* description;  // the rest of the command's --help, before the exit status
    std::vector<option_rule> options;
    std::vector<const char*> operands;
    int (*run)(const parsed_command&);
};

std::unique_ptr<SFXContainer> open_container(const std::string& file) {
    boost::system::error_code ignored;
    if (!fs::exists(file, ignored))
        throw tool_error(file, "no such file");
    if (fs::is_directory(file, ignored))
        throw tool_error(file, "is a directory");
    // The launcher's messages are terse by design; the tool says what they mean.
    try {
        return std::make_unique<SFXContainer>(fs::path(file));
    } catch (const SFXError& error) {
        if (std::string(error.what()) == "File open fail")
            throw tool_error(file, "cannot open the file");
        throw tool_error(file, std::string("not a container, or a damaged one (") + error.what() + ")");
    } catch (const boost::archive::archive_exception& error) {
        throw tool_error(file, std::string("the catalogue is damaged (") + error.what() + ")");
    } catch (const std::exception& error) {
        throw tool_error(file, error.what());
    }
}

std::vector<std::string> item_names(const std::list<SFXElement>& elements) {
    std::vector<std::string> names;
    for (const SFXElement& element : elements) {
        names.push_back(element.path.empty() ? "item " + std::to_string(names.size() + 1)
                                             : printable_path(element.path));
    }
    return names;
}

std::vector<check_problem> container_problems(const std::string& file, const SFXContainer& container,
                                              const std::vector<std::string>& names) {
    const auto& elements = container.elements();
    std::vector<check_problem> problems = check_catalogue(elements, names);
    const std::vector<check_problem> placement =
        check_placement(elements, container.catalogue_offset(), image_end(file));
    problems.insert(problems.end(), placement.begin(), placement.end());
    if (const auto& table = container.certificate_table()) {
        for (const std::string& why : certificate_table_problems(file, *table))
            problems.push_back({check_problem::whole_container, why});
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const check_problem& a, const check_problem& b) { return a.item < b.item; });
    return problems;
}

void report(const std::string& file, const std::vector<std::string>& names,
            const std::vector<check_problem>& problems) {
    for (const check_problem& problem : problems) {
        std::cerr << "sfxpack: " << file << ": ";
        if (problem.item != check_problem::whole_container)
            std::cerr << names[problem.item] << ": ";
        std::cerr << problem.why << '\n';
    }
}

std::optional<execution_level> chosen_level(const parsed_command& command) {
    const auto given = command.values.find("execution-level");
    if (given == command.values.end())
        return std::nullopt;
    const std::optional<execution_level> level = level_from_option(given->second);
    if (!level)
        throw usage_error("--execution-level takes invoker, highest or admin, not '" + given->second + "'");
    return level;
}

// A launcher below its program's level cannot start it unless the launcher
// itself was started elevated: Windows refuses with ERROR_ELEVATION_REQUIRED.
std::string below_program_note(execution_level launcher, execution_level program) {
    if (launcher >= program)
        return std::string();
    return std::string("the program asks for ") + manifest_name(program) +
           ", so the launcher can start it only when the launcher itself is run elevated";
}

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
    if (given != command.values.end())
        return given->second;
    const fs::path installed = installed_launcher();
    boost::system::error_code ignored;
    if (!fs::exists(installed, ignored))
        throw tool_error(installed.string(), "no launcher is installed with sfxpack here; "
                                             "name one with --stub LAUNCHER");
    return installed;
}

int pack_command(const parsed_command& command) {
    const fs::path stub = pack_stub(command);
    const fs::path output = command.values.at("output");
    const fs::path tree = command.operands[0];
    const std::optional<execution_level> chosen = chosen_level(command);

    // A container inside its own tree would be packed into the next one.
    boost::system::error_code ignored;
    const fs::path tree_root = fs::canonical(tree, ignored);
    const fs::path output_directory = fs::weakly_canonical(fs::absolute(output).parent_path(), ignored);
    if (!tree_root.empty()) {
        for (fs::path p = output_directory; !p.empty(); p = p.parent_path()) {
            if (p == tree_root)
                throw tool_error(output.string(), "the output would lie inside the tree it packs");
            if (p == p.root_path())
                break;
        }
    }

    // The launcher reads nothing from a certificate table on, so a container
    // built on a signed launcher would hide its own payload from itself.
    if (is_signed(stub)) {
        throw tool_error(stub.string(), "the launcher is signed; pack an unsigned launcher and "
                                        "sign the container instead");
    }
    container_plan plan = plan_container(stub, tree);
    std::vector<std::string> names;
    for (const packed_item& item : plan.items)
        names.push_back(item.source.string());
    const std::vector<check_problem> problems = check_catalogue(plan.elements, names);
    for (const check_problem& problem : problems)
        std::cerr << "sfxpack: " << names[problem.item] << ": " << problem.why << '\n';
    if (!problems.empty())
        return 1;

    const launch_plan launch = plan_launch(plan.elements);
    if (!launch.program && !command.has("allow-no-program")) {
        throw tool_error(tree.string(),
                         "no .exe file, so the launcher would have no program to start "
                         "(--allow-no-program packs it all the same)");
    }
    const std::optional<fs::path> program = program_source(plan);
    const launcher_level_choice level = stage_execution_level(plan, chosen, program);
    if (chosen && program && level.level)
        warn_if_below_program(*level.level, *program);

    progress_meter meter(std::cerr, tool_system::error_stream_is_terminal(), plan.container_size());
    write_container(plan, output, [&meter](std::uint64_t written) { meter.update(written); });
    meter.finish();
    if (launch.program)
        std::cout << "program: " << printable_path(*launch.program) << '\n';
    if (level.windows_launcher)
        std::cout << "execution level: "
                  << (level.level ? manifest_name(*level.level) : "none (the launcher has no manifest)") << '\n';
    return 0;
}

int list_command(const parsed_command& command) {
    const auto container = open_container(command.operands[0]);
    const bool long_form = command.has("long");
    if (long_form) {
        if (const std::optional<std::string> level = launcher_level_line(command.operands[0]))
            std::cout << "execution level: " << *level << '\n';
    }
    for (const SFXElement& element : container->elements()) {
        if (long_form) {
            const unsigned char kind = static_cast<unsigned char>(element.kind);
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

// Where the launcher's level is below what the packed program asks for.
std::string program_level_note(const std::string& file, const std::list<SFXElement>& elements,
                               const launch_plan& launch) {
    const std::optional<execution_level> launcher = launcher_level(file);
    if (!launch.program || !launcher)
        return std::string();
    for (const SFXElement& element : elements) {
        if (element.kind != 'f' || element.path != *launch.program)
            continue;
        try {
            const std::string note = below_program_note(
                *launcher, program_level(file, static_cast<std::uint64_t>(element.offset),
                                         static_cast<std::uint64_t>(element.size)));
            return note.empty() ? note : " (" + note + ")";
        } catch (const std::exception&) {
            return std::string();
        }
    }
    return std::string();
}

int verify_command(const parsed_command& command) {
    const std::string file = command.operands[0];
    const auto container = open_container(file);
    const auto& elements = container->elements();
    const std::vector<std::string> names = item_names(elements);
    std::vector<check_problem> problems = container_problems(file, *container, names);

    launch_plan launch;
    try {
        launch = plan_launch(elements);
    } catch (const std::exception& error) {
        problems.push_back({check_problem::whole_container,
                            std::string("the launcher cannot compose its environment (") + error.what() + ")"});
    }
    if (!launch.program && !command.has("allow-no-program"))
        problems.push_back({check_problem::whole_container,
                            "no .exe file, so the launcher would have no program to start"});
    if (const std::optional<std::string> problem = launcher_manifest_problem(file))
        problems.push_back({check_problem::whole_container, *problem});
    // The signature's digest: the only check of the content itself.
    std::optional<signature_digest_check> digest;
    if (const auto& table = container->certificate_table())
        digest = check_signature_digest(file, *table);
    if (const std::optional<std::string> problem = digest ? signature_digest_problem(*digest) : std::nullopt)
        problems.push_back({check_problem::whole_container, *problem});
    if (!problems.empty()) {
        report(file, names, problems);
        return 1;
    }

    std::size_t files = 0, directories = 0;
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
    if (const std::optional<std::string> level = launcher_level_line(file))
        std::cout << "execution level: " << *level << program_level_note(file, elements, launch) << '\n';
    std::cout << "PATH: ";
    if (launch.path.empty())
        std::cout << "not set";
    for (std::size_t i = 0; i < launch.path.size(); ++i)
        std::cout << (i ? ";" : "") << in_workspace(launch.path[i]);
    std::cout << "\nRIVOREV_DEPLOY: " << (launch.deploy ? in_workspace(*launch.deploy) : "not set") << '\n';
    std::cout << "items: " << elements.size() << " (" << files << (files == 1 ? " file, " : " files, ")
              << directories << (directories == 1 ? " directory), " : " directories), ") << bytes
              << (bytes == 1 ? " byte\n" : " bytes\n");
    if (const auto& table = container->certificate_table()) {
        std::cout << "signed: yes, a certificate table of " << table->size << " bytes at " << table->offset
                  << ", " << signature_digest_summary(*digest) << '\n';
    } else {
        std::cout << "signed: no (its content cannot be checked: the format has no checksum)\n";
    }
    return 0;
}

void prepare_destination(const fs::path& directory) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(directory, error);
    if (error && status.type() != fs::file_not_found)
        throw tool_error(directory.string(), error.message());
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            throw tool_error(directory.string(), "not a directory");
        if (!fs::is_empty(directory))
            throw tool_error(directory.string(), "not empty; extract into a new or an empty directory");
        return;
    }
    fs::create_directories(directory, error);
    if (error)
        throw tool_error(directory.string(), error.message());
}

int extract_command(const parsed_command& command) {
    const std::string file = command.operands[0];
    const fs::path destination = command.operands[1];
    const auto container = open_container(file);
    prepare_destination(destination);
    // Held open for the whole extraction, like the launcher's workspace: what
    // happens to the name meanwhile redirects nothing.
    const platform::directory_handle root =
        platform::open_directory(fs::absolute(destination).wstring());
    if (!root.is_open())
        throw tool_error(destination.string(), "cannot open it as a directory (a link is not followed)");
    try {
        container->extract_all(root);
    } catch (const std::exception& error) {
        std::cerr << "sfxpack: " << file << ": extraction stopped: " << error.what() << '\n';
        // The launcher's message does not name the item; the checks usually do.
        const std::vector<std::string> names = item_names(container->elements());
        report(file, names, container_problems(file, *container, names));
        return 1;
    }
    return 0;
}

const option_rule help_option{"help", 'h', false};

const std::vector<command> commands = {
    {"pack", "sfxpack pack [--allow-no-program] [--execution-level LEVEL] [--stub LAUNCHER] -o OUT DIR",
     "Writes the container OUT: the bytes of LAUNCHER, then every directory and file\n"
     "under DIR, then the catalogue and the trailer. Each directory's entries go in\n"
     "ascending UTF-16 order, a directory before its contents, so the same LAUNCHER\n"
     "and DIR always give the same bytes. Prints the program the launcher will\n"
     "start, as \"program: PATH\".\n"
     "\n"
     "A Windows launcher asks Windows for the execution level the program's own\n"
     "manifest asks for (asInvoker without one), so that an installer that needs\n"
     "administrator rights is elevated once, with the launcher. The level is\n"
     "written into the launcher's manifest in place and the image's checksum is\n"
     "computed over the container; pack prints it as \"execution level: LEVEL\".\n"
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
     "  --allow-no-program   pack a tree without any .exe file (the launcher will\n"
     "                       then fail to start anything)\n"
     "  --execution-level LEVEL\n"
     "                       invoker, highest or admin: the launcher asks for\n"
     "                       asInvoker, highestAvailable or requireAdministrator,\n"
     "                       whatever the program's manifest says\n"
     "  -h, --help           show this help\n",
     {{"stub", 0, true, false}, {"output", 'o', true}, {"allow-no-program", 0, false},
      {"execution-level", 0, true, false}},
     {"DIR"},
     pack_command},
    {"list", "sfxpack list [-l] FILE",
     "Prints the path of every item of the container FILE, one per line, in\n"
     "catalogue order. Bytes after the trailer (a code signature) are fine.\n"
     "\n"
     "options:\n"
     "  -l, --long   print kind (f or d), data offset, size in bytes and path,\n"
     "               after a first line with a Windows launcher's execution level\n"
     "  -h, --help   show this help\n",
     {{"long", 'l', false}},
     {"FILE"},
     list_command},
    {"verify", "sfxpack verify [--allow-no-program] FILE",
     "Checks the container FILE against every rule the launcher relies on without\n"
     "checking it: each item a file or a directory, offsets and sizes not negative,\n"
     "file data between the launcher's image and the catalogue, no path that leaves\n"
     "the workspace or that Windows cannot hold, each directory listed before its\n"
     "contents, no two paths Windows would take for one (a short-name alias such as\n"
     "LONGFI~1.TXT beside the long name included), an .exe file to start, and a\n"
     "Windows launcher's manifest that Windows can read.\n"
     "Bytes after the trailer are fine. A signed container is read, as the launcher\n"
     "reads it, only up to its certificate table; anything in or behind the table\n"
     "besides the signatures is a problem, as the signature does not cover it.\n"
     "The digest each signature holds of the file is computed again: a mismatch\n"
     "means the file changed after it was signed. An unsigned container's content\n"
     "cannot be checked: the format has no checksum.\n"
     "\n"
     "When FILE is sound, prints what the launcher will do: the program it starts,\n"
     "the execution level a Windows launcher asks for, the PATH and RIVOREV_DEPLOY\n"
     "it composes, the number of items and bytes, and whether the container is\n"
     "signed.\n"
     "Otherwise prints one line per problem on standard error.\n"
     "\n"
     "options:\n"
     "  --allow-no-program   accept a container without any .exe file\n"
     "  -h, --help           show this help\n",
     {{"allow-no-program", 0, false}},
     {"FILE"},
     verify_command},
    {"extract", "sfxpack extract FILE DIR",
     "Unpacks every item of the container FILE into DIR with the launcher's own\n"
     "extraction code, and runs nothing. DIR is created if it is missing and must be\n"
     "empty if it exists. When the extraction fails, what was extracted until then\n"
     "stays, and the problems verify would report are listed.\n"
     "\n"
     "options:\n"
     "  -h, --help   show this help\n",
     {},
     {"FILE", "DIR"},
     extract_command},
};

void print_usage(std::ostream& out) {
    for (std::size_t i = 0; i < commands.size(); ++i)
        out << (i == 0 ? "usage: " : "       ") << commands[i].synopsis << '\n';
    out << "       sfxpack COMMAND --help\n";
    out << "       sfxpack --version\n";
}

void print_help(std::ostream& out) {
    print_usage(out);
    out << "\n"
           "Makes and checks the containers of the self-extracting launcher.\n"
           "\n"
           "commands:\n"
           "  pack      write a container: the launcher, a directory tree, the catalogue\n"
           "  list      list the items of a container\n"
           "  verify    check a container against every rule the launcher relies on\n"
           "  extract   unpack a container as the launcher would, running nothing\n"
           "\n"
        << exit_status_text;
}

void print_help(std::ostream& out, const command& c) {
    out << "usage: " << c.synopsis << "\n\n" << c.description << '\n' << exit_status_text;
}

const command* find_command(const std::string& name) {
    for (const command& c : commands) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

int run_command(const command& c, const std::vector<std::string>& args) {
    std::vector<option_rule> options = c.options;
    options.push_back(help_option);
    const parsed_command parsed = parse_command(args, options);
    if (parsed.has("help")) {
        print_help(std::cout, c);
        return 0;
    }
    for (const option_rule& option : c.options) {
        if (option.takes_value && option.required && !parsed.values.count(option.name))
            throw usage_error(std::string("missing ") +
                              (option.short_name ? std::string("-") + option.short_name + "/" : "") +
                              "--" + option.name);
    }
    if (parsed.operands.size() < c.operands.size())
        throw usage_error(std::string("missing ") + c.operands[parsed.operands.size()]);
    if (parsed.operands.size() > c.operands.size())
        throw usage_error("unexpected argument '" + parsed.operands[c.operands.size()] + "'");
    return c.run(parsed);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = tool_system::utf8_arguments(argc, argv);
    if (args.empty()) {
        print_usage(std::cerr);
        return 2;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        const command* topic = args.size() == 2 ? find_command(args[1]) : nullptr;
        topic ? print_help(std::cout, *topic) : print_help(std::cout);
        return 0;
    }
    if (name == "--version" && args.size() == 1) {
        std::cout << "sfxpack " << SFX_VERSION << '\n';
        return 0;
    }
    const command* c = find_command(name);
    if (!c) {
        std::cerr << "sfxpack: unknown command '" << name << "'\n";
        print_usage(std::cerr);
        return 2;
    }
    try {
        return run_command(*c, std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const usage_error& error) {
        std::cerr << "sfxpack: " << name << ": " << error.what() << "\n"
                  << "usage: " << c->synopsis << "\n"
                  << "Try 'sfxpack " << name << " --help' for more.\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "sfxpack: " << error.what() << '\n';
        return 1;
    }
}
