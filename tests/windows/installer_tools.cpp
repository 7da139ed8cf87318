/*
 * Helpers for the Windows tests that run host tools and build the files the tests pack. tool runs
 * a program in a given directory with only PATH and HOME set, and raw_resource uses it with
 * wrestool to return one resource's raw bytes. make_icon writes three PNGs and joins them into
 * app.ico; make_installer then builds an NSIS installer wearing that icon and fixed version
 * strings. So make_icon's result must exist before make_installer is called, and both leave their
 * files in the directory given.
 */
#include "installer_tools.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/resource_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

// PATH and HOME come from the test's own environment, with fallbacks when unset, so the tools are
// found.
program_result tool(const std::vector<std::string>& argv, const fs::path& dir) {
    const char* path = std::getenv("PATH");
    const char* home = std::getenv("HOME");
    return run_program(argv, {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                              std::string("HOME=") + (home ? home : "/root")},
                       dir.string());
}

std::string raw_resource(const fs::path& file, const std::string& type, const std::string& name) {
    std::vector<std::string> argv = {WRESTOOL_PATH, "-x", "--raw", "--type=" + type};
    // With no name given, wrestool is asked for the type alone, which suits files that carry a
    // single resource of that type.
    if (!name.empty())
        argv.push_back("--name=" + name);
    argv.push_back(file.string());
    const program_result extracted = tool(argv, file.parent_path());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    return extracted.out;
}

fs::path make_icon(const fs::path& dir) {
    std::vector<std::string> argv = {ICOTOOL_PATH, "-c", "-o", "app.ico"};
    // Three sizes give the three images the tests count. Each PNG gets a colour value offset by
    // its size, for example 16 gives 0x2080C10F. File names stay relative because the tool runs in
    // dir.
    for (unsigned size : {16u, 32u, 48u}) {
        const std::string png = "icon" + std::to_string(size) + ".png";
        write_file(dir / png, png_picture(size, size, 0x2080C0FF + size));
        argv.push_back(png);
    }
    const program_result made = tool(argv, dir);
    EXPECT_EQ(made.status, 0) << made.err;
    return dir / "app.ico";
}

// The version strings and the installer=acme report line are the ones the container face tests
// look for. VIProductVersion sets the fixed numeric version 2.4.1.0.
fs::path make_installer(const fs::path& dir, const fs::path& icon) {
    write_file(dir / "acme.nsi", "Unicode true\n"
                                 "Name \"Acme Widget\"\n"
                                 "OutFile \"acme.exe\"\n"
                                 "Icon \"" + icon.string() + "\"\n"
                                 "RequestExecutionLevel user\n"
                                 "SilentInstall silent\n"
                                 "VIProductVersion \"2.4.1.0\"\n"
                                 "VIAddVersionKey \"ProductName\" \"Acme Widget\"\n"
                                 "VIAddVersionKey \"CompanyName\" \"Acme Corporation\"\n"
                                 "VIAddVersionKey \"FileDescription\" \"Acme Widget Setup\"\n"
                                 "VIAddVersionKey \"FileVersion\" \"2.4.1\"\n"
                                 "VIAddVersionKey \"ProductVersion\" \"2.4\"\n"
                                 "Section\n"
                                 "  FileOpen $0 \"$TEMP\\probe-report.txt\" w\n"
                                 "  FileWrite $0 \"installer=acme$\\n\"\n"
                                 "  FileClose $0\n"
                                 "SectionEnd\n");
    // The script is named relative to dir, so OutFile writes acme.exe there.
    const program_result made = tool({MAKENSIS_PATH, "-V2", "acme.nsi"}, dir);
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    return dir / "acme.exe";
}

