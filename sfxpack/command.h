#ifndef SFXPACK_COMMAND_H
#define SFXPACK_COMMAND_H

// One of the tool's commands, and what several of them share: opening a
// container as a user names it, and reporting its problems.

#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "container_check.h"
#include "execution_level.h"
#include "main/container.h"

struct command {
    const char* name;
    const char* synopsis;
    const char* description;  // the rest of the command's --help, before the exit status
    std::vector<option_rule> options;
    std::vector<const char*> operands;
    int (*run)(const parsed_command&);
};

const command& pack_command();
const command& list_command();
const command& verify_command();
const command& extract_command();

// The container a user named; raises tool_error saying what the file looks
// like when it is none.
std::unique_ptr<SFXContainer> open_container(const std::string& file);

// How a report names each item: its printable path, or its place in the list.
std::vector<std::string> item_names(const std::list<SFXElement>& elements);

// Every problem of the catalogue, the data's placement and the certificate
// table, in catalogue order, the whole container's last.
std::vector<check_problem> container_problems(const std::string& file, const SFXContainer& container,
                                              const std::vector<std::string>& names);

// Why a launcher below its program's level fails: Windows refuses with
// ERROR_ELEVATION_REQUIRED unless the launcher itself was started elevated.
// Empty when the launcher's level is enough.
std::string below_program_note(execution_level launcher, execution_level program);

// One line per problem on standard error.
void report(const std::string& file, const std::vector<std::string>& names,
            const std::vector<check_problem>& problems);

#endif
