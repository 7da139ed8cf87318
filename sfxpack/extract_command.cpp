/*
 * Implements the extract subcommand. run_extract opens the container named by the first operand,
 * makes the second a new or empty directory, opens that directory as a handle and passes the
 * handle to the container's extract_all. When extraction throws, it prints the error, then reports
 * the problems the container checks find for the named items and returns 1; otherwise it returns
 * 0. extract_command builds the command object once, as a function-local static, and hands out
 * that same object on every call.
 */
#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "command.h"
#include "platform/platform.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace {

// Accepts only a missing path or an existing empty directory, so extraction always starts from an
// empty directory; a missing path is created along with any missing parents.
void prepare_destination(const fs::path& directory) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(directory, error);
    // A status error other than not-found stops here; not-found falls through to creation below.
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

int run_extract(const parsed_command& command) {
    const std::string file = command.operands[0];
    const fs::path destination = command.operands[1];
    // Opened before the destination is prepared, so the directory is created only after
    // open_container has returned.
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
        std::cerr << "sfxpack: " << printable_text(file) << ": extraction stopped: " << error.what() << '\n';
        // The launcher's message does not name the item; the checks usually do.
        const std::vector<std::string> names = item_names(container->elements());
        report(file, names, container_problems(file, *container, names));
        return 1;
    }
    return 0;
}

}  // namespace

const command& extract_command() {
    static const command extract{
        "extract", "sfxpack extract FILE DIR",
        "Unpacks every item of the container FILE into DIR with the launcher's own\n"
        "extraction code, and runs nothing. DIR is created if it is missing and must be\n"
        "empty if it exists. When the extraction fails, what was extracted until then\n"
        "stays, and the problems verify would report are listed.\n"
        "\n"
        "options:\n"
        "  -h, --help   show this help\n",
        {},
        {"FILE", "DIR"},
        run_extract};
    return extract;
}
