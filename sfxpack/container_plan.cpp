#include "container_plan.h"

#include <limits>

#include <boost/filesystem/operations.hpp>

#include "catalogue_writer.h"
#include "container_check.h"
#include "image_extent.h"
#include "launcher_identity.h"
#include "launcher_face.h"
#include "launcher_level.h"
#include "program_choice.h"
#include "program_image.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace {

// Offsets, sizes and the file length are signed 32-bit in the launcher.
constexpr std::uint64_t format_limit = std::numeric_limits<std::int32_t>::max();

// A container inside its own tree would be packed into the next one. The
// output's directories are compared with the tree by file identity, as the
// system sees them, so no spelling (letter case, links, short names) hides
// the tree.
void refuse_output_inside_tree(const fs::path& output, const fs::path& tree) {
    boost::system::error_code ignored;
    const fs::path lexical = fs::absolute(output).parent_path();
    fs::path output_directory = fs::weakly_canonical(lexical, ignored);
    if (output_directory.empty())
        output_directory = lexical;
    for (fs::path p = output_directory; !p.empty(); p = p.parent_path()) {
        if (fs::equivalent(p, tree, ignored))
            throw tool_error(output.string(), "the output would lie inside the tree it packs");
        if (p == p.root_path())
            break;
    }
}

void read_stub(container_plan& plan) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(plan.stub, error);
    if (error)
        throw tool_error(plan.stub.string(), error.message());
    if (!fs::is_regular_file(status))
        throw tool_error(plan.stub.string(), "the launcher is not a regular file");
    plan.stub_size = fs::file_size(plan.stub, error);
    if (error)
        throw tool_error(plan.stub.string(), error.message());
    // The launcher reads nothing from a certificate table on, so a container
    // built on a signed launcher would hide its own payload from itself.
    if (is_signed(plan.stub)) {
        throw tool_error(plan.stub.string(), "the launcher is signed; pack an unsigned launcher and "
                                             "sign the container instead");
    }
    if (const std::optional<std::string> why = not_a_launcher(plan.stub))
        throw tool_error(plan.stub.string(), "--stub takes the launcher installed with sfxpack; this is " + *why);
    // Bytes behind the image would travel as dead weight, and a payload there
    // would be found by nobody.
    const std::optional<std::uint64_t> end = image_end(plan.stub);
    if (end && *end < plan.stub_size) {
        throw tool_error(plan.stub.string(), "the launcher already carries " + std::to_string(plan.stub_size - *end) +
                                                 " bytes behind its image (a container?); pack the bare launcher");
    }
    boost::system::error_code ignored;
    if (fs::equivalent(plan.stub, plan.output, ignored))
        throw tool_error(plan.output.string(), "the output is the launcher itself; write the container elsewhere");
}

// Everything wrong with the tree at once, so that one run shows all there
// is to mend; a long list is cut short.
void refuse_tree_problems(const fs::path& tree, std::vector<std::string> problems,
                          const std::vector<packed_item>& items) {
    std::list<SFXElement> elements;  // the paths are what is checked
    std::vector<std::string> names;
    for (const packed_item& item : items) {
        elements.push_back({item.item_path, 0, item.kind, 0});
        names.push_back(item.source.string());
    }
    for (const check_problem& problem : check_catalogue(elements, names))
        problems.push_back(names[problem.item] + ": " + problem.why);
    if (problems.empty())
        return;
    constexpr std::size_t shown = 20;
    if (problems.size() > shown) {
        const std::size_t rest = problems.size() - shown;
        problems.resize(shown);
        problems.push_back(tree.string() + ": " + std::to_string(rest) + " more problem" + (rest == 1 ? "" : "s") +
                           " not shown");
    }
    throw tool_problems(problems);
}

// Only a Windows launcher starts a Windows program; the POSIX one starts
// whatever the system can run.
void refuse_program_windows_cannot_start(const container_plan& plan) {
    const std::optional<fs::path> program = plan.program_source();
    if (!plan.level.windows_launcher || !program)
        return;
    if (const std::optional<std::string> problem = windows_program_problem(*program))
        throw tool_error(program->string(), "the launcher cannot start it: " + *problem);
}

std::list<SFXElement> catalogue_for(const std::vector<packed_item>& items, std::uint64_t image_end,
                                    std::uint64_t& catalogue_offset) {
    std::list<SFXElement> elements;
    std::uint64_t running = image_end;
    for (const packed_item& item : items) {
        if (running + item.size > format_limit)
            throw tool_error(item.source.string(), "the payload would pass 2 GiB, the format's limit");
        elements.push_back({item.item_path, static_cast<int>(running), item.kind,
                            static_cast<int>(item.size)});
        running += item.size;
    }
    catalogue_offset = running;
    return elements;
}

// Where each item's data goes, behind the launcher's image, and the catalogue.
void lay_out_items(container_plan& plan, const fs::path& tree) {
    std::uint64_t catalogue_offset = 0;
    plan.elements = catalogue_for(plan.items, plan.stub_size, catalogue_offset);
    plan.catalogue = write_catalogue(plan.elements);
    if (catalogue_offset + plan.catalogue.size() + 32 > format_limit)
        throw tool_error(tree.string(), "the container would pass 2 GiB, the format's limit");
    plan.catalogue_offset = static_cast<std::uint32_t>(catalogue_offset);
}

}  // namespace

std::optional<fs::path> container_plan::program_source() const {
    if (!program)
        return std::nullopt;
    for (const packed_item& item : items) {
        if (item.item_path == *program)
            return item.source;
    }
    return std::nullopt;
}

container_plan plan_container(const pack_request& request) {
    refuse_output_inside_tree(request.output, request.tree);
    container_plan plan;
    plan.stub = request.stub;
    plan.output = request.output;
    read_stub(plan);

    tree_listing listing = collect_tree(request.tree);
    plan.items = std::move(listing.items);
    refuse_tree_problems(request.tree, std::move(listing.problems), plan.items);
    std::optional<std::wstring> chosen;
    if (const std::optional<std::size_t> program = choose_program(plan.items, request.program, request.tree)) {
        chosen = plan.items[*program].item_path;
        put_program_first(plan.items, *program);
    }
    lay_out_items(plan, request.tree);

    // The launcher's own code says which file it starts; it must be the one chosen.
    plan.program = plan_launch(plan.elements).program;
    if (plan.program != chosen)
        throw std::logic_error("the launcher would not start the program chosen");
    if (!plan.program && !request.allow_no_program) {
        throw tool_error(request.tree.string(),
                         "no .exe file, so the launcher would have no program to start "
                         "(--allow-no-program packs it all the same)");
    }
    plan.level = stage_execution_level(plan, request.level, plan.program_source());
    refuse_program_windows_cannot_start(plan);
    if (stage_launcher_face(plan, request))
        lay_out_items(plan, request.tree);  // behind the rebuilt image, whose size differs
    return plan;
}
