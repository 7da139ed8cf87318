#ifndef SFX_TESTS_FAULTS_FAULT_FIXTURE_H
#define SFX_TESTS_FAULTS_FAULT_FIXTURE_H

// What every fault test needs: a scratch directory with the container in
// app/launcher.exe and the directory for temporary files in temp/, the
// platform's runner, and ways to look at what a run left on disk.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "e2e/launcher_runner.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

extern const char* const internal_error;

// A message the launcher may show: one of its own, never anything else.
bool is_known_message(const std::string& message);

// Every entry below root, relative and sorted; a directory ends in "/", a
// symbolic link in "@". Links are listed, never followed.
std::vector<std::string> tree_of(const boost::filesystem::path& root);

// The launcher's own bytes, read once.
const std::string& launcher_image();

class FaultTest : public ::testing::Test {
public:
    const launcher_runner& runner = current_runner();
    scratch_dir dir;

    void SetUp() override;
    boost::filesystem::path temp() const { return dir / "temp"; }
    boost::filesystem::path container() const { return dir / "app" / "launcher.exe"; }

    // A builder over the real launcher image, with the probe as setup.exe.
    container_builder with_probe() const;
    void write_container(const std::string& bytes) const;
    launch_outcome run(std::vector<std::string> arguments = {}) const;
    launch_outcome run_in(const boost::filesystem::path& temp_directory,
                          std::vector<std::string> arguments = {}) const;
};

#endif
