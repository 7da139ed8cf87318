#ifndef SFX_TESTS_SCRATCH_DIR_H
#define SFX_TESTS_SCRATCH_DIR_H

#include <string>

#include <boost/filesystem/path.hpp>

// A private directory for one test, removed with its contents afterwards.
class scratch_dir {
public:
    scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir();

    const boost::filesystem::path& path() const { return path_; }
    boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    boost::filesystem::path path_;
};

// Small file helpers for building trees and reading results.
void write_file(const boost::filesystem::path& file, const std::string& bytes);
std::string read_file(const boost::filesystem::path& file);

#endif
