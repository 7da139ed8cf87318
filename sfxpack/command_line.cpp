/*
 * Parses a command's arguments against its option rules into operands, flag names and option
 * values, throwing usage_error at the first argument that fits no rule.
 */
#include "command_line.h"

namespace {

const option_rule* find_long(const std::vector<option_rule>& rules, const std::string& name) {
    for (const option_rule& rule : rules) {
        if (rule.name == name)
            return &rule;
    }
    return nullptr;
}

const option_rule* find_short(const std::vector<option_rule>& rules, char name) {
    for (const option_rule& rule : rules) {
        if (rule.short_name != 0 && rule.short_name == name)
            return &rule;
    }
    return nullptr;
}

}  // namespace

parsed_command parse_command(const std::vector<std::string>& args,
                             const std::vector<option_rule>& rules) {
    parsed_command parsed;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is an operand, as is every argument after "--".
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }

        const option_rule* rule;
        std::string shown, value;
        bool inline_value = false;
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            // shown keeps the dashes and drops any value, so messages name the option as it was
            // typed; without '=', npos takes the whole argument.
            shown = arg.substr(0, equals);
            rule = find_long(rules, shown.substr(2));
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                inline_value = true;
            }
        } else {
            shown = arg.substr(0, 2);
            rule = find_short(rules, arg[1]);
            // A short option takes its value from the rest of the argument, so short flags cannot
            // be bundled: -ab, where a is a flag, fails as taking no value.
            if (arg.size() > 2) {
                value = arg.substr(2);
                inline_value = true;
            }
        }
        if (!rule)
            throw usage_error("unknown option " + shown);

        if (!rule->takes_value) {
            if (inline_value)
                throw usage_error(shown + " takes no value");
            parsed.flags.insert(rule->name);
            continue;
        }
        if (!inline_value) {
            if (i + 1 == args.size())
                throw usage_error(shown + " needs a value");
            // The next argument becomes the value even when it begins with a dash.
            value = args[++i];
        }
        // Repeating a flag has no effect because flags is a set, but giving a value twice is an
        // error.
        if (!parsed.values.emplace(rule->name, value).second)
            throw usage_error(shown + " is given twice");
    }
    return parsed;
}
