/*
 * Builds the installer's environment from a fixed list of inherited variables and from the
 * catalogue's file items, each mapped under the workspace. Library directories are collected into
 * PATH, a "rivorev.conf" item sets RIVOREV_DEPLOY, and the first ".exe" becomes the program.
 * build_block then flattens the map into a NUL-separated block, so it must run after every
 * classify_file call.
 */
#include "main/environment.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "main/absolute_form.h"
#include "platform/platform.h"

namespace fs = boost::filesystem;

namespace {

const wchar_t* const inherited_names[] = {
    L"COMPUTERNAME",         L"HOMEDRIVE",          L"HOMEPATH",        L"LOCALAPPDATA",
    L"OS",                   L"PROCESSOR_ARCHITECTURE", L"PROCESSOR_IDENTIFIER",
    L"PROCESSOR_LEVEL",      L"PROCESSOR_REVISION", L"SystemDrive",     L"SystemRoot",
    L"TEMP",                 L"TMP",                L"USERDOMAIN",      L"USERNAME",
    L"USERPROFILE",          L"windir"};

}  // namespace

SFXEnvironment::SFXEnvironment(const std::list<SFXElement>& elements, const fs::path& workspace) {
    inherit_whitelist();
    // The root ends with a separator so that plain concatenation with an item path gives a child
    // of the workspace.
    const std::wstring root = absolute_form(workspace).wstring() + platform::path_separator;
    for (const SFXElement& element : elements) {
        // Only 'f' items are considered; directory items add nothing.
        if (element.kind == 'f')
            classify_file(fs::path(root + platform::native_item_path(element.path)), element.path);
    }
    build_block();
}

void SFXEnvironment::inherit_whitelist() {
    for (const wchar_t* name : inherited_names)
        inherit_variable(name);
}

void SFXEnvironment::inherit_variable(const wchar_t* name) {
    std::wstring value;
    if (platform::environment_variable(name, value))
        variables_[name] = value_set{value};
}

void SFXEnvironment::classify_file(const fs::path& file, const std::wstring& item) {
    // The extension goes through the path library's narrow form, as the file
    // functions would see it.
    const std::wstring extension = fs::path(file.extension().string()).wstring();
    const std::wstring directory = absolute_form(file.parent_path()).wstring();

    if (platform::equal_ignoring_case(extension, L".dll")) {
        // The set drops duplicate directories and keeps them in utf16_less order, not in catalogue
        // order.
        variables_[L"PATH"].insert(directory);
    } else if (platform::equal_ignoring_case(file.filename().wstring(), L"rivorev.conf")) {
        // Each match replaces the previous value, so the last "rivorev.conf" in the catalogue
        // wins.
        variables_[L"RIVOREV_DEPLOY"] = value_set{directory};
    } else if (executable_.empty() && platform::equal_ignoring_case(extension, L".exe")) {
        executable_ = absolute_form(file).wstring();
        program_item_ = item;
    }
}

std::wstring SFXEnvironment::join_values(const value_set& values) {
    std::wstring joined;
    bool first = true;
    for (const std::wstring& value : values) {
        if (!first)
            joined += L';';
        joined += value;
        first = false;
    }
    return joined;
}

void SFXEnvironment::build_block() {
    std::wstring text;
    for (const auto& variable : variables_) {
        text += variable.first;
        text += L'=';
        text += join_values(variable.second);
        text += L'\0';
    }
    text += L'\0';
    // With no variables, the text so far is a single NUL, so a second one is added and the block
    // still ends with two.
    if (variables_.empty())
        text += L'\0';
    // The array is exactly text.size() long. The copy carries every embedded NUL, since a wstring
    // holds them as ordinary characters.
    block_.reset(new wchar_t[text.size()]);
    std::copy(text.begin(), text.end(), block_.get());
}
