#ifndef SFXPACK_COMMAND_LINE_H
#define SFXPACK_COMMAND_LINE_H

// Options in the usual shapes: "--name value", "--name=value", "-o value",
// "-ovalue", flags, and "--" before operands that begin with a dash.

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct option_rule {
    std::string name;       // the long name, without dashes; also the key of the result
    char short_name;        // 0 when there is none
    bool takes_value;
    bool required = true;   // for an option that takes a value: it must be given
};

struct parsed_command {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
};

// A command line that makes no sense; its text says what is wrong.
class usage_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

parsed_command parse_command(const std::vector<std::string>& args,
                             const std::vector<option_rule>& rules);

#endif
