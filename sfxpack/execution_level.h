#ifndef SFXPACK_EXECUTION_LEVEL_H
#define SFXPACK_EXECUTION_LEVEL_H

// The execution level an application manifest asks Windows for, read from a
// manifest and written into one in place.

#include <optional>
#include <stdexcept>
#include <string>

enum class execution_level { as_invoker, highest_available, require_administrator };

// A manifest that sfxpack does not read, though Windows may: one in UTF-16,
// or one nested deeper than sfxpack follows.
class manifest_not_read : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// As a manifest spells it: "asInvoker", "highestAvailable", "requireAdministrator".
const char* manifest_name(execution_level level);

// From the option's words: "invoker", "highest", "admin", or the manifest's
// own ("asInvoker", "highestAvailable", "requireAdministrator").
std::optional<execution_level> level_from_option(const std::string& word);

// The level of the manifest's requestedExecutionLevel where Windows reads it
// (assembly/trustInfo/security/requestedPrivileges, in the manifest
// namespaces), empty when it has none there. Raises manifest_not_read for
// one in UTF-16 or nested too deep, and std::runtime_error for one that is
// not well-formed XML, asks more than once, or names a level Windows does not
// know.
std::optional<execution_level> requested_level(const std::string& manifest);

// The manifest with the level that requested_level reads rewritten in place:
// the blanks after the value give the room, and the result has exactly the
// manifest's length. Raises std::runtime_error when there is no level
// attribute or too little room, and for what requested_level refuses.
std::string with_level(const std::string& manifest, execution_level level);

#endif
