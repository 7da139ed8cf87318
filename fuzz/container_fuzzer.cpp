// Feeds arbitrary bytes to the launcher's container reader, composes the
// installer's environment from whatever catalogue it yields, extracts into a
// scratch workspace and removes that workspace again, exactly as a run would.
//
// Any C++ exception is a handled failure (the launcher catches everything at
// its entry point). What counts as a finding is what the launcher could not
// report: a crash, a sanitizer report, a hang, a huge allocation, anything
// created, changed or removed outside the workspace (the whole sandbox around
// it is compared after extraction and again after removal), or a workspace
// that removal leaves behind.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "main/container.h"
#include "main/environment.h"
#include "main/temp_dir.h"

namespace fs = boost::filesystem;

namespace {

// sandbox/container holds the input; items land in sandbox/a/b/c/d/e/root,
// deep enough that an item escaping by a few ".." lands inside the sandbox,
// where the oracle sees everything.
struct sandbox {
    std::string top, container, root;

    sandbox() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfx-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        top = pattern;
        container = top + "/container";
        std::string level = top;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            level += std::string("/") + name;
            mkdir(level.c_str(), 0700);
        }
        root = level + "/root";
    }
    ~sandbox() {
        boost::system::error_code ignored;
        fs::remove_all(top, ignored);
    }
};

sandbox& scratch() {
    static sandbox box;
    return box;
}

// Every entry under directory, by path relative to the sandbox, with its kind
// and, for a file, its size and time; the workspace is left out, whatever it
// holds. A directory's own time is not compared: removing the workspace
// changes its parent's.
void list_tree(const std::string& directory, const std::string& relative, const std::string& skip,
               std::set<std::string>& out) {
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = directory + "/" + name;
        if (path == skip)
            continue;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        const std::string item = relative + name;
        if (S_ISDIR(info.st_mode)) {
            out.insert(item + "/");
            list_tree(path, item + "/", skip, out);
        } else {
            // A file's size and time show a write through a name that existed.
            out.insert(item + (S_ISLNK(info.st_mode) ? "@" : "") + " " + std::to_string(info.st_size) + " " +
                       std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec));
        }
    }
    closedir(dir);
}

std::set<std::string> around_the_root(const sandbox& box) {
    std::set<std::string> entries;
    list_tree(box.top, "", box.root, entries);
    return entries;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "sfx fuzz finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sandbox& box = scratch();
    {
        std::ofstream out(box.container, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (mkdir(box.root.c_str(), 0700) != 0)
        finding("the previous workspace was not removed");
    // Taken once the workspace exists: everything else in the sandbox must
    // stay exactly as it is, through extraction and through removal.
    const std::set<std::string> before = around_the_root(box);

    try {
        SFXContainer container{fs::path(box.container)};
        const SFXEnvironment environment(container.elements(), fs::path(box.root));
        (void)environment.block();
        container.extract_all(fs::path(box.root));
    } catch (...) {
        // Every exception ends a real run with one of its messages.
    }
    if (around_the_root(box) != before)
        finding("extraction created or changed something outside the workspace");

    remove_tree(fs::path(box.root));
    struct stat info;
    if (lstat(box.root.c_str(), &info) == 0)
        finding("removal left the workspace behind");
    if (around_the_root(box) != before)
        finding("removal touched something outside the workspace");
    return 0;
}
