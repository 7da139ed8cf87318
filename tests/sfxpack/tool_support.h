#ifndef SFX_TESTS_SFXPACK_TOOL_SUPPORT_H
#define SFX_TESTS_SFXPACK_TOOL_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "support/container_fixtures.h"
#include "support/run_program.h"

// Runs the real sfxpack with the given arguments and a bare environment.
program_result sfxpack(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {});

// Runs the real sfxpack with its standard error on a pseudo-terminal or on a
// pipe, and returns what reached it.
std::string sfxpack_stderr_on(bool terminal, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment);


// An image that passes for the Windows launcher: a PE image that carries the
// launcher's own manifest.
std::string windows_launcher_image();

// The bytes of a real Windows installer, made by makensis in dir, that does
// nothing when run.
std::string nsis_installer(const boost::filesystem::path& dir);

// A manifest of one line that asks for this execution level, as NSIS writes it.
std::string manifest_asking_for(const std::string& level);

// The same, with the launcher's assembly identity in front, as the launcher's
// own manifest carries it.
std::string launcher_manifest_asking_for(const std::string& level);

// Every directory ("/" suffix) and file (its bytes) under root, by relative path.
std::map<std::string, std::string> tree_contents(const boost::filesystem::path& root);

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

#endif
