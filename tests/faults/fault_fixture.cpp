/*
 * Shared helpers for the fault tests: the list of messages the launcher may show, a sorted listing
 * of what a run left on disk, and the launcher image, read once. The FaultTest methods chain
 * together: SetUp creates temp/ and app/, write_container writes the container and makes it
 * owner-executable, and run passes temp() to run_in, which calls the runner with no extra
 * environment.
 */
#include "faults/fault_fixture.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

const char* const internal_error = "An internal error has occurred.";

bool is_known_message(const std::string& message) {
    static const char* const known[] = {"File open fail", "File read fail", "File write fail",
                                        "Create directory fail", internal_error};
    // Exact string match, so a message with a trailing newline or different case counts as
    // unknown.
    return std::find(std::begin(known), std::end(known), message) != std::end(known);
}

std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> entries;
    // Skips the root and its separator. With root "/x/temp" (7 characters), skip is 8, so
    // "/x/temp/a/b" becomes "a/b".
    const std::size_t skip = root.string().size() + 1;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        std::string name = it->path().string().substr(skip);
        // symlink_status describes the link itself, so a link is marked "@" and never reported as
        // its target.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            name += "@";
        else if (fs::is_directory(status))
            name += "/";
        entries.push_back(name);
    }
    // Sorting makes the result independent of directory order, so tests can compare it with a
    // literal vector.
    std::sort(entries.begin(), entries.end());
    return entries;
}

const std::string& launcher_image() {
    // Function-local static: the file is read on the first call only, and its initialisation is
    // thread-safe.
    static const std::string bytes = file_bytes(current_runner().launcher().string());
    return bytes;
}

void FaultTest::SetUp() {
    fs::create_directories(temp());
    fs::create_directories(container().parent_path());
}

container_builder FaultTest::with_probe() const {
    container_builder builder(launcher_image());
    builder.file(L"setup.exe", file_bytes(runner.probe().string()));
    return builder;
}

void FaultTest::write_container(const std::string& bytes) const {
    write_file(container(), bytes);
    fs::permissions(container(), fs::owner_all);
}

launch_outcome FaultTest::run(std::vector<std::string> arguments) const {
    return run_in(temp(), std::move(arguments));
}

launch_outcome FaultTest::run_in(const fs::path& temp_directory, std::vector<std::string> arguments) const {
    return runner.run({container(), std::move(arguments), {}, temp_directory});
}
