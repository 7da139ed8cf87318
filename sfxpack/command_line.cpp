#include "command_line.h"

namespace {

const option_spec* find_long(const std::vector<option_spec>& specs, const std::string& name) {
    for (const option_spec& spec : specs) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

const option_spec* find_short(const std::vector<option_spec>& specs, char name) {
    for (const option_spec& spec : specs) {
        if (spec.short_name != 0 && spec.short_name == name)
            return &spec;
    }
    return nullptr;
}

}  // namespace

parsed_command parse_command(const std::vector<std::string>& args,
                             const std::vector<option_spec>& specs) {
    parsed_command parsed;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }

        const option_spec* spec;
        std::string shown, value;
        bool inline_value = false;
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            shown = arg.substr(0, equals);
            spec = find_long(specs, shown.substr(2));
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                inline_value = true;
            }
        } else {
            shown = arg.substr(0, 2);
            spec = find_short(specs, arg[1]);
            if (arg.size() > 2) {
                value = arg.substr(2);
                inline_value = true;
            }
        }
        if (!spec)
            throw usage_error("unknown option " + shown);

        if (!spec->takes_value) {
            if (inline_value)
                throw usage_error(shown + " takes no value");
            parsed.flags.insert(spec->name);
            continue;
        }
        if (!inline_value) {
            if (i + 1 == args.size())
                throw usage_error(shown + " needs a value");
            value = args[++i];
        }
        if (!parsed.values.emplace(spec->name, value).second)
            throw usage_error(shown + " is given twice");
    }
    return parsed;
}
