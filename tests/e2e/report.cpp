/*
 * Reads back what a launch leaves in its temporary directory: the probe's report lines, the
 * entries whose names begin with sfx, and the report values picked out by a prefix.
 */
#include <fstream>

#include <boost/filesystem/operations.hpp>

#include "e2e/launcher_runner.h"

namespace fs = boost::filesystem;

std::vector<std::string> read_report(const fs::path& temp) {
    std::vector<std::string> lines;
    std::ifstream in((temp / "probe-report.txt").string());
    for (std::string line; std::getline(in, line);) {
        // A CRLF report compares the same as an LF one; a missing report file gives no lines at
        // all.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> workspaces_in(const fs::path& temp) {
    std::vector<std::string> names;
    // Entries come in the directory's own order; a missing temp makes the iterator throw.
    for (fs::directory_iterator it(temp), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // Not "sfxtemp": a C runtime may keep only the prefix's first letters.
        if (name.compare(0, 3, "sfx") == 0)
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> lines_starting(const std::vector<std::string>& report,
                                        const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : report) {
        // A line shorter than the prefix never matches, and an empty prefix returns every line
        // whole.
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    }
    return found;
}
