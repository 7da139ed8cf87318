/*
 * Checks a catalogue of packed items against the rules the launcher relies on, and describes what
 * the launcher will do with it. check_catalogue walks the items in order and splits each path into
 * components. It reports bad kinds and bad paths, requires every ancestor directory to appear
 * earlier, and finds paths that collide once upper-cased the way Windows compares names. It also
 * groups last components by directory, so short-name clashes can be found after the walk.
 * check_placement looks only at offsets and sizes, and plan_launch asks the launcher's environment
 * code which program, PATH and deploy directory it would compose; the printable helpers render
 * stored paths and outside text on one line for messages.
 */
#include "container_check.h"

#include <algorithm>
#include <cstdio>
#include <locale>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include <boost/filesystem/operations.hpp>

#include "main/item_path.h"
#include "main/environment.h"
#include "text/utf16.h"
#include "text/utf8.h"
#include "packed_tree.h"
#include "short_name.h"
#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::vector<std::wstring> components(const std::wstring& path) {
    std::vector<std::wstring> parts(1);
    for (wchar_t c : path) {
        if (is_separator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Windows file systems compare names after mapping each character to upper
// case; the C library's Unicode tables come closest to that, where the system
// has them.
const std::ctype<wchar_t>& case_mapping() {
    // Built once on first use; where the system has no C.UTF-8 locale, its constructor throws and
    // the classic locale is used instead.
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

// One spelling for every path Windows would take for the same one.
std::wstring windows_key(const std::vector<std::wstring>& parts, std::size_t count) {
    std::wstring key;
    // Joins the first count components with backslashes and upper-cases the result, so Dir/a and
    // DIR\A give the same key; count 0 gives the empty key, which stands for the top of the
    // workspace.
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            key += L'\\';
        key += parts[i];
    }
    // For an empty key the range is empty and nothing changes.
    case_mapping().toupper(&key[0], &key[0] + key.size());
    return key;
}

// Joins the same way as windows_key but keeps the stored letter case, for naming a directory in a
// message.
std::wstring joined(const std::vector<std::wstring>& parts, std::size_t count) {
    std::wstring path;
    for (std::size_t i = 0; i < count; ++i)
        path += (i > 0 ? L"\\" : L"") + parts[i];
    return path;
}

// Why the path itself cannot be extracted where it belongs; empty when it can.
// The launcher's own rule decides; the tool only says more precisely why.
std::string path_problem(const std::wstring& path, const std::vector<std::wstring>& parts) {
    if (path.empty())
        return "the path is empty";
    const item_path_verdict verdict = judge_item_path(path);
    // Rooted and parent verdicts are reported at once; any other verdict than inside waits until
    // each component has had its chance to give a more precise reason.
    if (verdict == item_path_verdict::rooted || verdict == item_path_verdict::parent)
        return "the path leads outside the workspace";
    // The first bad component decides the message; in a multi-component path the message also
    // names that component, so a problem with b in a\b ends with ("b").
    for (const std::wstring& part : parts) {
        if (part.empty())
            return "the path has an empty component (a doubled or trailing separator)";
        const std::string problem = windows_name_problem(part);
        if (!problem.empty())
            return parts.size() > 1 ? problem + " (\"" + printable_path(part) + "\")" : problem;
    }
    if (verdict != item_path_verdict::inside)
        return "the path leads outside the workspace";
    return {};
}

struct named_item {
    // The catalogue index, used both to pick the earliest clashing item and to index names.
    std::size_t item;
    std::wstring name;  // the last component
};

// Windows (and Wine) answer to a long name's short alias as well: an item
// named like the alias of a sibling's long name is written into that
// sibling's file.
void add_short_name_problems(const std::map<std::wstring, std::vector<named_item>>& siblings,
                             const std::vector<std::string>& names, std::vector<check_problem>& problems) {
    // One pass per directory key; items in different directories never clash.
    for (const auto& directory : siblings) {
        // Each key leads to the first long name in the directory it stands for.
        std::unordered_map<std::wstring, std::size_t> long_names;
        // emplace keeps the first mapping of a key, so when several long names share a key, the
        // earliest catalogue item wins.
        for (const named_item& other : directory.second) {
            for (const std::wstring& key : long_name_keys(other.name))
                long_names.emplace(key, other.item);
        }
        // Among all long names that an item's alias keys hit, the lowest catalogue index is
        // reported, so each item gets at most one short-name message.
        for (const named_item& alias : directory.second) {
            std::optional<std::size_t> first;
            for (const std::wstring& key : alias_keys(alias.name)) {
                const auto found = long_names.find(key);
                if (found != long_names.end() && (!first || found->second < *first))
                    first = found->second;
            }
            if (first)
                problems.push_back({alias.item, "Windows may give " + names[*first] +
                                                    " this name as its short name; the one would "
                                                    "overwrite the other"});
        }
    }
}

std::string kind_text(char kind) {
    // Cast through unsigned char so a byte above 127 prints as 128 to 255, not as a negative
    // number. Only visible ASCII other than space is quoted: kind 'x' gives "unknown kind 120
    // ('x'): ...", and a control byte gives its number alone.
    const int value = static_cast<unsigned char>(kind);
    std::string text = "unknown kind " + std::to_string(value);
    if (value > 0x20 && value < 0x7f)
        text += std::string(" ('") + kind + "')";
    return text + ": only f (a file) and d (a directory) exist";
}

}  // namespace

std::vector<check_problem> check_catalogue(const std::list<SFXElement>& elements,
                                           const std::vector<std::string>& names) {
    struct earlier {
        // What is kept of the first item at each Windows key: its index for messages, its kind for
        // the parent check, and its stored path to tell a case-only clash from an exact one.
        std::size_t item;
        char kind;
        std::wstring path;
    };
    std::map<std::wstring, earlier> seen;
    std::map<std::wstring, std::vector<named_item>> siblings;  // by directory
    std::vector<check_problem> problems;
    // index counts every element, including those skipped below, so problem items match positions
    // in elements and names.
    std::size_t index = 0;
    for (const SFXElement& element : elements) {
        const std::size_t item = index++;
        // A bad kind is reported, but the item is still checked and recorded, so its path can
        // still serve as an earlier entry.
        if (element.kind != 'f' && element.kind != 'd')
            problems.push_back({item, kind_text(element.kind)});

        const std::vector<std::wstring> parts = components(element.path);
        const std::string problem = path_problem(element.path, parts);
        // An item with a bad path goes no further: it is not entered in seen or siblings, so later
        // items under it report their directory as not listed.
        if (!problem.empty()) {
            problems.push_back({item, problem});
            continue;
        }

        // The extraction writes into a directory it must already have made.
        for (std::size_t depth = 1; depth < parts.size(); ++depth) {
            const auto parent = seen.find(windows_key(parts, depth));
            const std::string parent_name = printable_path(joined(parts, depth));
            if (parent == seen.end()) {
                problems.push_back({item, "its directory " + parent_name + " is not listed before it"});
                break;
            }
            if (parent->second.kind != 'd') {
                problems.push_back({item, names[parent->second.item] + ", which would hold it, is not a directory"});
                break;
            }
        }

        const std::wstring key = windows_key(parts, parts.size());
        // emplace leaves the first item in place, and a duplicate is reported against it. Example:
        // A\b and then a\B share the key A\B, and as their stored paths differ, the message adds
        // the letter-case clause.
        const auto [first, inserted] = seen.emplace(key, earlier{item, element.kind, element.path});
        if (!inserted) {
            std::string why = "the same path as " + names[first->second.item];
            if (first->second.path != element.path)
                why += " once letter case is ignored, as Windows does";
            problems.push_back({item, why});
        }
        // Grouped under its parent's key (the empty key at the top) with its last component as
        // stored, for the short-name check after the walk; duplicates are grouped too.
        siblings[windows_key(parts, parts.size() - 1)].push_back({item, parts.back()});
    }
    // Short-name clashes are appended after all per-item problems, so problems are not in item
    // order overall.
    add_short_name_problems(siblings, names, problems);
    return problems;
}

std::vector<check_problem> check_placement(const std::list<SFXElement>& elements,
                                           std::uint32_t catalogue_offset,
                                           std::optional<std::uint64_t> image_end) {
    std::vector<check_problem> problems;
    std::size_t item = 0;
    for (const SFXElement& element : elements) {
        // Negative offset and negative size are reported independently; a file with either is not
        // placed further.
        if (element.offset < 0)
            problems.push_back({item, "negative offset " + std::to_string(element.offset)});
        if (element.size < 0)
            problems.push_back({item, "negative size " + std::to_string(element.size)});
        // Directories carry no data, so only files are checked against the catalogue and the
        // image.
        if (element.kind == 'f' && element.offset >= 0 && element.size >= 0) {
            // Widened to 64 bits so offset plus size cannot wrap. Example: offset 100, size 50 and
            // catalogue at 120 give end 150, past 120, so the data runs into the catalogue; an end
            // equal to the catalogue offset is allowed.
            const std::int64_t end = std::int64_t(element.offset) + element.size;
            if (end > std::int64_t(catalogue_offset)) {
                problems.push_back({item, "its data (bytes " + std::to_string(element.offset) + " to " +
                                              std::to_string(end) + ") runs into the catalogue at " +
                                              std::to_string(catalogue_offset)});
            } else if (image_end && std::uint64_t(element.offset) < *image_end) {
                // Reached only when the data stays before the catalogue, so a file gets at most
                // one placement message; a start inside the image is reported only when image_end
                // is known.
                problems.push_back({item, "its data begins at " + std::to_string(element.offset) +
                                              ", inside the launcher's image, which ends at " +
                                              std::to_string(*image_end)});
            }
        }
        ++item;
    }
    return problems;
}

launch_plan plan_launch(const std::list<SFXElement>& elements) {
    // Any absolute directory serves: the composition is textual and never
    // touches the disk, and the tool reports paths relative to it.
    const fs::path workspace = fs::current_path().root_path() / "sfxpack-workspace";
    const std::wstring root = workspace.wstring();
    const auto relative = [&root](const std::wstring& composed) {
        // Drops the root and the separator after it, clamped so that a path no longer than that
        // yields "", the workspace itself; the remaining platform separators become backslashes.
        std::wstring rest = composed.substr(std::min(root.size() + 1, composed.size()));
        std::replace(rest.begin(), rest.end(), platform::path_separator, L'\\');
        return rest;
    };

    const SFXEnvironment environment(elements, workspace);
    launch_plan plan;
    // An empty executable leaves program unset.
    if (!environment.executable().empty())
        plan.program = relative(environment.executable());
    const auto& variables = environment.variables();
    if (const auto path = variables.find(L"PATH"); path != variables.end()) {
        for (const std::wstring& directory : path->second)
            plan.path.push_back(relative(directory));
        // The Windows launcher sorts the full paths by UTF-16 units with "\" as
        // separator, which can differ from this build's "/"; the common prefix
        // leaves the relative forms in the same order as the full ones.
        std::sort(plan.path.begin(), plan.path.end(), utf16_less());
    }
    if (const auto deploy = variables.find(L"RIVOREV_DEPLOY"); deploy != variables.end())
        plan.deploy = relative(*deploy->second.begin());
    return plan;
}

std::string printable_path(const std::wstring& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto code = static_cast<std::uint32_t>(path[i]);
        char escaped[12];
        // C0 controls and DEL become \xNN; a tab becomes \x09.
        if (code < 0x20 || code == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(code));
            out += escaped;
        } else if (disguises_text(path[i])) {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
            out += escaped;
        } else if (code >= 0xD800 && code <= 0xDBFF && i + 1 < path.size() &&
                   path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            // A pair, where wide text is UTF-16 (Windows): one character.
            out += to_utf8(path.substr(i, 2));
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
            out += escaped;
        } else {
            out += to_utf8(std::wstring(1, path[i]));
        }
    }
    return out;
}

std::string printable_text(const std::string& text) {
    // Valid UTF-8 takes the wide path, so both kinds of text are escaped alike.
    if (is_utf8(text))
        return printable_path(from_utf8(text));
    std::string out;
    for (unsigned char byte : text) {
        char escaped[8];
        // Otherwise every byte outside printable ASCII is escaped, including every byte above 7F,
        // so even characters that would be valid elsewhere in the string are escaped.
        if (byte < 0x20 || byte >= 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string in_workspace(const std::wstring& relative) {
    // An empty relative path is the workspace itself and gets no trailing backslash.
    return relative.empty() ? "<workspace>" : "<workspace>\\" + printable_path(relative);
}
