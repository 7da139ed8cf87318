// sfxpack: makes and reads the launcher's containers.

#include <iostream>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "container_writer.h"
#include "main/container.h"
#include "main/utf16.h"
#include "tool_error.h"

namespace {

const char* const usage =
    "usage: sfxpack pack --stub LAUNCHER -o OUT DIR\n"
    "       sfxpack list FILE\n";

struct usage_error {};

int pack_command(const std::vector<std::string>& args) {
    std::string stub, output, tree;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--stub" && i + 1 < args.size())
            stub = args[++i];
        else if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (tree.empty() && !args[i].empty() && args[i][0] != '-')
            tree = args[i];
        else
            throw usage_error();
    }
    if (stub.empty() || output.empty() || tree.empty())
        throw usage_error();
    pack_container(stub, tree, output);
    return 0;
}

int list_command(const std::vector<std::string>& args) {
    if (args.size() != 1)
        throw usage_error();
    try {
        const SFXContainer container{boost::filesystem::path(args[0])};
        for (const SFXElement& element : container.elements()) {
            std::cout << element.kind << ' ' << element.offset << ' ' << element.size << ' '
                      << to_utf8(element.path) << '\n';
        }
    } catch (const std::exception& error) {
        throw tool_error(args[0], error.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "pack")
            return pack_command(args);
        if (command == "list")
            return list_command(args);
        throw usage_error();
    } catch (const usage_error&) {
        std::cerr << usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "sfxpack: " << error.what() << '\n';
        return 1;
    }
}
