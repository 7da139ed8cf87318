#include "execution_level.h"

#include <iterator>
#include <stdexcept>

#include "xml_scanner.h"

namespace {

const execution_level all_levels[] = {execution_level::as_invoker,
                                      execution_level::highest_available,
                                      execution_level::require_administrator};

// Real manifests nest a handful of elements; this leaves a wide margin.
constexpr std::size_t deepest_manifest = 256;

bool is_manifest_namespace(const std::string& uri) {
    return uri == "urn:schemas-microsoft-com:asm.v1" || uri == "urn:schemas-microsoft-com:asm.v2" ||
           uri == "urn:schemas-microsoft-com:asm.v3";
}

// Windows reads the level at assembly/trustInfo/security/requestedPrivileges/
// requestedExecutionLevel; the root in the first manifest namespace, the rest
// in any of the three (writers put trustInfo under v1, v2 or v3 alike). An
// element of that name anywhere else, or in another namespace, asks for
// nothing.
bool is_level_element(const std::vector<xml_name>& path) {
    static const char* const steps[] = {"assembly", "trustInfo", "security", "requestedPrivileges",
                                        "requestedExecutionLevel"};
    if (path.size() != std::size(steps) || path[0].namespace_uri != "urn:schemas-microsoft-com:asm.v1")
        return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i].local != steps[i] || !is_manifest_namespace(path[i].namespace_uri))
            return false;
    }
    return true;
}

bool is_utf16(const std::string& manifest) {
    return manifest.compare(0, 2, "\xFF\xFE") == 0 || manifest.compare(0, 2, "\xFE\xFF") == 0 ||
           manifest.substr(0, 4).find('\0') != std::string::npos;
}

// The level attribute of the one element Windows reads it from: its value
// and where that lies in the text; value_length is npos for an element
// without the attribute.
struct level_attribute {
    std::string value;
    std::size_t value_at = 0, value_length = std::string::npos;
};

std::optional<level_attribute> find_level_attribute(const std::string& manifest) {
    if (is_utf16(manifest))
        throw manifest_not_read("its manifest is UTF-16 text, which sfxpack does not read");
    std::optional<level_attribute> found;
    try {
        scan_xml(manifest, deepest_manifest, [&found](const xml_start_tag& tag) {
            if (!is_level_element(tag.path))
                return;
            if (found)
                throw std::runtime_error("its manifest asks for an execution level more than once");
            found.emplace();
            for (const xml_attribute& attribute : tag.attributes) {
                if (attribute.name == "level")
                    found = level_attribute{attribute.value, attribute.value_at, attribute.value_length};
            }
        });
    } catch (const xml_error& error) {
        throw std::runtime_error(std::string("its manifest is not well-formed XML (") + error.what() + ")");
    } catch (const xml_depth_error& error) {
        throw manifest_not_read(std::string("its manifest is too deep: ") + error.what());
    }
    return found;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
    static const char* const short_words[] = {"invoker", "highest", "admin"};
    for (std::size_t i = 0; i < std::size(all_levels); ++i) {
        if (word == short_words[i] || word == manifest_name(all_levels[i]))
            return all_levels[i];
    }
    return std::nullopt;
}

std::optional<execution_level> requested_level(const std::string& manifest) {
    const std::optional<level_attribute> found = find_level_attribute(manifest);
    if (!found)
        return std::nullopt;
    for (execution_level level : all_levels) {
        if (found->value == manifest_name(level))
            return level;
    }
    throw std::runtime_error("its manifest asks for the execution level \"" + found->value +
                             "\", which Windows does not know");
}

std::string with_level(const std::string& manifest, execution_level level) {
    const std::optional<level_attribute> found = find_level_attribute(manifest);
    if (!found || found->value_length == std::string::npos)
        throw std::runtime_error("its manifest has no requestedExecutionLevel to rewrite");
    // The room: the value and the blanks after its closing quotation mark.
    const std::size_t quote = found->value_at + found->value_length;
    std::size_t behind = quote + 1;
    while (behind < manifest.size() && is_blank(manifest[behind]))
        ++behind;
    const std::size_t room = behind - found->value_at - 1;
    const std::string name = manifest_name(level);
    // Another attribute behind the blanks still needs one blank before it.
    const bool attribute_follows = behind < manifest.size() && manifest[behind] != '/' && manifest[behind] != '>';
    if (name.size() + (attribute_follows ? 1 : 0) > room)
        throw std::runtime_error(std::string("its manifest has no room for the level ") + name);
    std::string out = manifest;
    out.replace(found->value_at, room + 1, name + manifest[quote] + std::string(room - name.size(), ' '));
    return out;
}
