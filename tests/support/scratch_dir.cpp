/*
 * Gives each test a fresh directory under the system temporary directory. mkdtemp makes it, and
 * the destructor removes it after make_writable restores permissions. Two whole-file helpers throw
 * on failure.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace {

// Gives back write permission everywhere, so that read-only leftovers of a test
// can go.
void make_writable(const fs::path& root) {
    boost::system::error_code ignored;
    // The root is made writable first so that iteration can list and enter it; links are skipped
    // because chmod would follow them to their targets.
    chmod(root.c_str(), 0700);
    if (!fs::is_directory(fs::symlink_status(root)))
        return;
    for (fs::recursive_directory_iterator it(root, ignored), end; it != end; it.increment(ignored)) {
        if (!fs::is_symlink(it->symlink_status()))
            chmod(it->path().c_str(), 0700);
    }
}

}  // namespace

scratch_dir::scratch_dir() {
    std::string pattern = (fs::temp_directory_path() / "sfx-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
}

scratch_dir::~scratch_dir() {
    // Errors are collected here instead of thrown, so the destructor never throws.
    boost::system::error_code ignored;
    make_writable(path_);
    fs::remove_all(path_, ignored);
}

void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
