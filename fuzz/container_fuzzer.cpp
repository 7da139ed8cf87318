// Feeds arbitrary bytes to the launcher's container reader, composes the
// installer's environment from whatever catalogue it yields, extracts into a
// scratch workspace and removes that workspace again, exactly as a run would.
//
// Any C++ exception is a handled failure (the launcher catches everything at
// its entry point). What counts as a finding is what the launcher could not
// report: a crash, a sanitizer report, a hang, a huge allocation, a file
// created outside the workspace, or a workspace that removal leaves behind.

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

// sandbox/container holds the input; items land in sandbox/outer/inner/root,
// deep enough that an item escaping by a few ".." shows up as a new entry in
// a directory the oracle lists.
struct sandbox {
    std::string top, container, outer, inner, root;

    sandbox() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfx-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        top = pattern;
        container = top + "/container";
        outer = top + "/outer";
        inner = outer + "/inner";
        root = inner + "/root";
        mkdir(outer.c_str(), 0700);
        mkdir(inner.c_str(), 0700);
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

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
    }
    return names;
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

    try {
        SFXContainer container{fs::path(box.container)};
        const SFXEnvironment environment(container.elements(), fs::path(box.root));
        (void)environment.block();
        container.extract_all(fs::path(box.root));
    } catch (...) {
        // Every exception ends a real run with one of its messages.
    }

    remove_tree(fs::path(box.root));
    struct stat info;
    if (lstat(box.root.c_str(), &info) == 0)
        finding("removal left the workspace behind");
    if (!entries(box.inner).empty())
        finding("an item was written beside the workspace");
    if (entries(box.outer) != std::set<std::string>{"inner"} ||
        entries(box.top) != std::set<std::string>{"container", "outer"})
        finding("an item was written outside the workspace");
    return 0;
}
