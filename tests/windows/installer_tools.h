#ifndef SFX_TESTS_WINDOWS_INSTALLER_TOOLS_H
#define SFX_TESTS_WINDOWS_INSTALLER_TOOLS_H

// The tools people make and inspect installers with, run for real: makensis
// makes an installer with an icon made by icotool and version information,
// wrestool reads resources back from any image.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "support/run_program.h"

// Runs a tool in dir with the caller's PATH and HOME.
program_result tool(const std::vector<std::string>& argv, const boost::filesystem::path& dir);

// A resource's bytes as wrestool extracts them (--raw); empty name: all of
// that type.
std::string raw_resource(const boost::filesystem::path& file, const std::string& type,
                         const std::string& name = "");

// dir/app.ico: an icon of three sizes (16, 32, 48) made by icotool from PNG
// pictures.
boost::filesystem::path make_icon(const boost::filesystem::path& dir);

// dir/acme.exe: a silent NSIS installer with that icon and version
// information (product "Acme Widget", company "Acme Corporation",
// description "Acme Widget Setup", file version 2.4.1, product version 2.4),
// which writes "installer=acme" into %TEMP%\probe-report.txt when it runs.
boost::filesystem::path make_installer(const boost::filesystem::path& dir, const boost::filesystem::path& icon);

#endif
