#include "execution_level.h"

#include <regex>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace pt = boost::property_tree;

namespace {

const execution_level all_levels[] = {execution_level::as_invoker,
                                      execution_level::highest_available,
                                      execution_level::require_administrator};

// Element names are matched without their namespace prefix: manifests write
// trustInfo under the default namespace or as ms_asmv2:trustInfo alike.
std::string local_name(const std::string& name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

const pt::ptree* find_element(const pt::ptree& tree, const std::string& name) {
    for (const auto& child : tree) {
        if (child.first == "<xmlattr>" || child.first == "<xmlcomment>")
            continue;
        if (local_name(child.first) == name)
            return &child.second;
        if (const pt::ptree* found = find_element(child.second, name))
            return found;
    }
    return nullptr;
}

}  // namespace

const char* manifest_name(execution_level level) {
    switch (level) {
    case execution_level::highest_available:
        return "highestAvailable";
    case execution_level::require_administrator:
        return "requireAdministrator";
    case execution_level::as_invoker:
        break;
    }
    return "asInvoker";
}

std::optional<execution_level> level_from_option(const std::string& word) {
    if (word == "invoker")
        return execution_level::as_invoker;
    if (word == "highest")
        return execution_level::highest_available;
    if (word == "admin")
        return execution_level::require_administrator;
    return std::nullopt;
}

std::optional<execution_level> requested_level(const std::string& manifest) {
    pt::ptree tree;
    std::istringstream in(manifest);
    try {
        pt::read_xml(in, tree);
    } catch (const pt::xml_parser_error& error) {
        throw std::runtime_error("its manifest is not well-formed XML (" + error.message() + ")");
    }
    const pt::ptree* element = find_element(tree, "requestedExecutionLevel");
    if (!element)
        return std::nullopt;
    const std::string value = element->get<std::string>("<xmlattr>.level", "");
    for (execution_level level : all_levels) {
        if (value == manifest_name(level))
            return level;
    }
    throw std::runtime_error("its manifest asks for the execution level \"" + value +
                             "\", which Windows does not know");
}

std::string with_level(const std::string& manifest, execution_level level) {
    // The level attribute of the first requestedExecutionLevel tag, its value,
    // and the blanks behind its closing quotation mark.
    static const std::regex attribute(
        R"re(<(?:[A-Za-z_][\w.-]*:)?requestedExecutionLevel\b[^>]*?\slevel\s*=\s*(["'])([^"']*)\1(\s*))re");
    std::smatch match;
    if (!std::regex_search(manifest, match, attribute))
        throw std::runtime_error("its manifest has no requestedExecutionLevel to rewrite");
    const std::string name = manifest_name(level);
    const std::size_t room = static_cast<std::size_t>(match.length(2) + match.length(3));
    const std::size_t behind = static_cast<std::size_t>(match.position(3) + match.length(3));
    // Another attribute behind the blanks still needs one blank before it.
    const bool attribute_follows = behind < manifest.size() && manifest[behind] != '/' && manifest[behind] != '>';
    if (name.size() + (attribute_follows ? 1 : 0) > room)
        throw std::runtime_error(std::string("its manifest has no room for the level ") + name);
    std::string out = manifest;
    const std::string quote = match.str(1);
    out.replace(static_cast<std::size_t>(match.position(2)), room + 1,
                name + quote + std::string(room - name.size(), ' '));
    return out;
}
