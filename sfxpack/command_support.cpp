#include "command.h"

#include <algorithm>
#include <iostream>

#include <boost/archive/archive_exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "certificate_table.h"
#include "image_extent.h"
#include "main/sfx_error.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

std::unique_ptr<SFXContainer> open_container(const std::string& file) {
    boost::system::error_code ignored;
    if (!fs::exists(file, ignored))
        throw tool_error(file, "no such file");
    if (fs::is_directory(file, ignored))
        throw tool_error(file, "is a directory");
    // The launcher's messages are terse by design; the tool says what they mean.
    try {
        return std::make_unique<SFXContainer>(fs::path(file));
    } catch (const SFXError& error) {
        if (std::string(error.what()) == "File open fail")
            throw tool_error(file, "cannot open the file");
        throw tool_error(file, std::string("not a container, or a damaged one (") + error.what() + ")");
    } catch (const boost::archive::archive_exception& error) {
        throw tool_error(file, std::string("the catalogue is damaged (") + error.what() + ")");
    } catch (const std::exception& error) {
        throw tool_error(file, error.what());
    }
}

std::vector<std::string> item_names(const std::list<SFXElement>& elements) {
    std::vector<std::string> names;
    for (const SFXElement& element : elements) {
        names.push_back(element.path.empty() ? "item " + std::to_string(names.size() + 1)
                                             : printable_path(element.path));
    }
    return names;
}

std::vector<check_problem> container_problems(const std::string& file, const SFXContainer& container,
                                              const std::vector<std::string>& names) {
    const auto& elements = container.elements();
    std::vector<check_problem> problems = check_catalogue(elements, names);
    const std::vector<check_problem> placement =
        check_placement(elements, container.catalogue_offset(), image_end(file));
    problems.insert(problems.end(), placement.begin(), placement.end());
    if (const auto& table = container.certificate_table()) {
        for (const std::string& why : certificate_table_problems(file, *table))
            problems.push_back({check_problem::whole_container, why});
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const check_problem& a, const check_problem& b) { return a.item < b.item; });
    return problems;
}

void report(const std::string& file, const std::vector<std::string>& names,
            const std::vector<check_problem>& problems) {
    for (const check_problem& problem : problems) {
        std::cerr << "sfxpack: " << file << ": ";
        if (problem.item != check_problem::whole_container)
            std::cerr << names[problem.item] << ": ";
        std::cerr << problem.why << '\n';
    }
}

std::string below_program_note(execution_level launcher, execution_level program) {
    if (launcher >= program)
        return std::string();
    return std::string("the program asks for ") + manifest_name(program) +
           ", so the launcher can start it only when the launcher itself is run elevated";
}
