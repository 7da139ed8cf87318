#include "execution_level.h"

#include <algorithm>
#include <cctype>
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

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Whether the name at this place is a whole element name just after "<",
// with or without a namespace prefix ("<ms_asmv2:requestedExecutionLevel").
bool opens_tag(const std::string& text, std::size_t at, std::size_t length) {
    const std::size_t after = at + length;
    if (after >= text.size() || !(is_blank(text[after]) || text[after] == '/' || text[after] == '>'))
        return false;
    std::size_t i = at;
    if (i > 0 && text[i - 1] == ':') {
        --i;
        while (i > 0 && is_name_character(text[i - 1]))
            --i;
    }
    return i > 0 && text[i - 1] == '<';
}

// Where the value of the level attribute of the first requestedExecutionLevel
// tag lies, and how many blanks follow its closing quotation mark.
struct level_attribute {
    std::size_t value = 0, length = 0, blanks = 0;
};

std::optional<level_attribute> find_level_attribute(const std::string& manifest) {
    const std::string name = "requestedExecutionLevel";
    for (std::size_t at = manifest.find(name); at != std::string::npos; at = manifest.find(name, at + 1)) {
        if (!opens_tag(manifest, at, name.size()))
            continue;
        const std::size_t end = std::min(manifest.find('>', at), manifest.size());
        std::size_t i = at + name.size();
        while (i < end) {
            while (i < end && is_blank(manifest[i]))
                ++i;
            const std::size_t attribute = i;
            while (i < end && manifest[i] != '=' && !is_blank(manifest[i]) && manifest[i] != '/')
                ++i;
            const std::string attribute_name = manifest.substr(attribute, i - attribute);
            while (i < end && is_blank(manifest[i]))
                ++i;
            if (i >= end || manifest[i] != '=')
                break;
            ++i;
            while (i < end && is_blank(manifest[i]))
                ++i;
            if (i >= end || (manifest[i] != '"' && manifest[i] != '\''))
                break;
            const char quote = manifest[i];
            const std::size_t close = manifest.find(quote, i + 1);
            if (close == std::string::npos || close > end)
                break;
            level_attribute found{i + 1, close - i - 1, 0};
            i = close + 1;
            while (i < end && is_blank(manifest[i]))
                ++i;
            if (attribute_name == "level") {
                found.blanks = i - close - 1;
                return found;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string with_level(const std::string& manifest, execution_level level) {
    const std::optional<level_attribute> found = find_level_attribute(manifest);
    if (!found)
        throw std::runtime_error("its manifest has no requestedExecutionLevel to rewrite");
    const std::string name = manifest_name(level);
    const std::size_t room = found->length + found->blanks;
    const std::size_t behind = found->value + found->length + 1 + found->blanks;
    // Another attribute behind the blanks still needs one blank before it.
    const bool attribute_follows = behind < manifest.size() && manifest[behind] != '/' && manifest[behind] != '>';
    if (name.size() + (attribute_follows ? 1 : 0) > room)
        throw std::runtime_error(std::string("its manifest has no room for the level ") + name);
    std::string out = manifest;
    const char quote = manifest[found->value + found->length];
    out.replace(found->value, room + 1, name + quote + std::string(room - name.size(), ' '));
    return out;
}
