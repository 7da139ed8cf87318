#ifndef SFX_TESTS_SFXPACK_TOOL_SUPPORT_H
#define SFX_TESTS_SFXPACK_TOOL_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "support/run_program.h"

// Runs the real sfxpack with the given arguments and a bare environment.
program_result sfxpack(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {});

// Runs the real sfxpack with its standard error on a pseudo-terminal or on a
// pipe, and returns what reached it.
std::string sfxpack_stderr_on(bool terminal, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment);

// Every directory ("/" suffix) and file (its bytes) under root, by relative path.
std::map<std::string, std::string> tree_contents(const boost::filesystem::path& root);

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

#endif
