/*
 * Supports the commands: it opens a named container with messages that say what the file is, names
 * items for reports, gathers a container's problems and prints them. open_container turns each
 * exception the container reader raises into a tool_error. When the reader refuses the file,
 * why_not_a_container uses the file's size, the end of its program image and any trailer signature
 * to tell a cut-off download from a file that is no container.
 */
#include "command.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include <boost/archive/archive_exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "certificate_table.h"
#include "image_file.h"
#include "image_extent.h"
#include "launcher_identity.h"
#include "main/sfx_error.h"
#include "platform/platform.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace {

// Whether the trailer's signature occurs anywhere from offset on.
bool holds_trailer_signature(const std::string& file, std::uint64_t offset) {
    std::ifstream in;
    platform::open_for_reading(in, fs::path(file), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    const std::string signature(SFX_SIGNATURE, sfx_signature_length);
    std::string window;
    std::vector<char> chunk(1 << 20);
    // A final short read still sets gcount, so the loop runs once more for those bytes and stops
    // at the next, empty read.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (window.find(signature) != std::string::npos)
            return true;
        // The last signature length minus one bytes are kept, so a signature split across two
        // chunks is found on the next pass.
        window.erase(0, window.size() - std::min(window.size(), sfx_signature_length - 1));
    }
    return false;
}

// What a file the reader refuses looks like, for the one who downloaded it.
std::string why_not_a_container(const std::string& file, const std::string& reader_message) {
    boost::system::error_code ignored;
    const std::uint64_t size = fs::file_size(file, ignored);
    const std::optional<std::uint64_t> end = image_end(file);
    const std::string cut = "the file ends early: incomplete download?";
    // Headers that claim more bytes than the file holds mean the file was cut short.
    if (end && *end > size)
        return cut;
    // A trailer signature behind the image, or anywhere in the file when there is no image, means
    // the file was meant to be a container, so the reader's own message is passed on.
    if (holds_trailer_signature(file, end.value_or(0)))
        return "not a container, or a damaged one (" + reader_message + ")";
    if (!end) {
        // An executable's start whose headers point past the end of the file.
        const image_file start(file);
        const std::string magic = start.window().fits(0, 4) ? start.window().bytes(0, 4, "start") : "";
        if (magic.compare(0, 2, "MZ") == 0 || magic == "\x7f" "ELF")
            return cut;
        return "not a container: no program and no payload";
    }
    // Our launcher with bytes behind it but no trailer lost its end.
    if (size > *end && !is_signed(file) && !not_a_launcher(file))
        return cut;
    return "no payload: this is a launcher or another program";
}

}  // namespace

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
        // Only this exact message is read as a failed open; any other SFXError goes to
        // why_not_a_container.
        if (std::string(error.what()) == "File open fail")
            throw tool_error(file, "cannot open the file");
        throw tool_error(file, why_not_a_container(file, error.what()));
    } catch (const boost::archive::archive_exception& error) {
        throw tool_error(file, std::string("the catalogue is damaged (") + error.what() + ")");
    } catch (const std::exception& error) {
        throw tool_error(file, error.what());
    }
}

std::vector<std::string> item_names(const std::list<SFXElement>& elements) {
    std::vector<std::string> names;
    for (const SFXElement& element : elements) {
        // Unnamed items get their 1-based position. names[i] always belongs to the i-th element,
        // as report and the checks index them.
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
    // The stable sort groups problems by item while keeping, within each item, the order they were
    // gathered in: catalogue, then placement, then certificate table.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const check_problem& a, const check_problem& b) { return a.item < b.item; });
    return problems;
}

void report(const std::string& file, const std::vector<std::string>& names,
            const std::vector<check_problem>& problems) {
    for (const check_problem& problem : problems) {
        std::cerr << "sfxpack: " << printable_text(file) << ": ";
        // names must hold an entry for every item index a problem carries.
        if (problem.item != check_problem::whole_container)
            std::cerr << names[problem.item] << ": ";
        std::cerr << problem.why << '\n';
    }
}

std::string below_program_note(execution_level launcher, execution_level program) {
    // Levels are compared by their order in execution_level.
    if (launcher >= program)
        return std::string();
    return std::string("the program asks for ") + manifest_name(program) +
           ", so the launcher can start it only when the launcher itself is run elevated";
}
