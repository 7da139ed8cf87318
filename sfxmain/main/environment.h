#ifndef SFX_MAIN_ENVIRONMENT_H
#define SFX_MAIN_ENVIRONMENT_H

// The installer's environment: seventeen variables copied by a fixed list,
// PATH from the directories of the packed libraries, RIVOREV_DEPLOY from the
// directory of the last packed "rivorev.conf", and the first packed program as
// the installer. Composed from the catalogue alone; the disk is never read.

#include <list>
#include <map>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/smart_ptr/scoped_array.hpp>

#include "main/container.h"
#include "text/utf16.h"

class SFXEnvironment {
public:
    using value_set = std::set<std::wstring, utf16_less>;
    using variable_store = std::map<std::wstring, value_set, utf16_less>;

    SFXEnvironment(const std::list<SFXElement>& elements, const boost::filesystem::path& workspace);
    SFXEnvironment(const SFXEnvironment&) = delete;
    SFXEnvironment& operator=(const SFXEnvironment&) = delete;

    const variable_store& variables() const { return variables_; }
    std::wstring executable() const { return executable_; }
    // The same program as an item path as stored, relative to the workspace.
    const std::wstring& program_item() const { return program_item_; }
    // NAME=value entries, each closed by a NUL, and one more NUL at the end.
    const wchar_t* block() const { return block_.get(); }

    // The values in set order with ";" between neighbours.
    static std::wstring join_values(const value_set& values);

private:
    void inherit_whitelist();
    void inherit_variable(const wchar_t* name);
    void classify_file(const boost::filesystem::path& file, const std::wstring& item);
    void build_block();

    variable_store variables_;
    std::wstring executable_;
    std::wstring program_item_;
    boost::scoped_array<wchar_t> block_;
};

#endif
