// sfxpack: makes and checks the launcher's containers. This file finds the
// command and reports its failure; each command lives in a file of its own.

#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "sfx_version.h"
#include "tool_error.h"
#include "tool_system.h"

namespace {

// Printed after both the general help and each command's help, so every help page lists the codes
// main returns.
const char* const exit_status_text =
    "exit status:\n"
    "  0  success\n"
    "  1  failure (for verify: a problem was found)\n"
    "  2  usage error\n";

// Built once on first call. Its order is the order of the usage lines and of the search in
// find_command.
const std::vector<const command*>& commands() {
    static const std::vector<const command*> all = {&pack_command(), &list_command(), &verify_command(),
                                                    &extract_command()};
    return all;
}

// run_command adds this to every command's own options, so no command table lists it.
const option_rule help_option{"help", 'h', false};

void print_usage(std::ostream& out) {
    for (std::size_t i = 0; i < commands().size(); ++i)
        out << (i == 0 ? "usage: " : "       ") << commands()[i]->synopsis << '\n';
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

// Returns nullptr for a name no command has. The match is exact, so case counts.
const command* find_command(const std::string& name) {
    for (const command* c : commands()) {
        if (name == c->name)
            return c;
    }
    return nullptr;
}

int run_command(const command& c, const std::vector<std::string>& args) {
    std::vector<option_rule> options = c.options;
    options.push_back(help_option);
    const parsed_command parsed = parse_command(args, options);
    // Help is looked at before the required options, so 'sfxpack pack --help' works without -o.
    if (parsed.has("help")) {
        print_help(std::cout, c);
        return 0;
    }
    // Only options that take a value can be required. A missing one is named with its short form
    // when it has one, as "missing -o/--output".
    for (const option_rule& option : c.options) {
        if (option.takes_value && option.required && !parsed.values.count(option.name))
            throw usage_error(std::string("missing ") +
                              (option.short_name ? std::string("-") + option.short_name + "/" : "") +
                              "--" + option.name);
    }
    // For list, whose operands are {FILE}, 'sfxpack list' fails with "missing FILE" and 'sfxpack
    // list a b' with "unexpected argument 'b'".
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
        // A topic is taken only from exactly two arguments. 'help pack' shows pack's help, while
        // 'help nosuch' or 'help pack x' show the general help.
        const command* topic = args.size() == 2 ? find_command(args[1]) : nullptr;
        topic ? print_help(std::cout, *topic) : print_help(std::cout);
        return 0;
    }
    // --version with anything after it falls through to the command search and is reported as an
    // unknown command.
    if (name == "--version" && args.size() == 1) {
        std::cout << "sfxpack " << SFX_VERSION << '\n';
        return 0;
    }
    const command* c = find_command(name);
    if (!c) {
        std::cerr << "sfxpack: unknown command '" << printable_text(name) << "'\n";
        print_usage(std::cerr);
        return 2;
    }
    try {
        return run_command(*c, std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const usage_error& error) {
        std::cerr << "sfxpack: " << name << ": " << printable_text(error.what()) << "\n"
                  << "usage: " << c->synopsis << "\n"
                  << "Try 'sfxpack " << name << " --help' for more.\n";
        return 2;
    } catch (const tool_problems& problems) {
        for (const std::string& line : problems.lines())
            std::cerr << "sfxpack: " << printable_text(line) << '\n';
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "sfxpack: " << printable_text(error.what()) << '\n';
        return 1;
    }
}
