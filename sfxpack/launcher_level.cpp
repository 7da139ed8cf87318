/*
 * Reads the execution level a PE image's manifest asks for, and plans or reports it. read_pe_facts
 * gathers the checksum field's offset and the manifest. stage_execution_level queues byte patches
 * on the plan: the zeroed checksum first, then the rewritten manifest. Those patches are applied
 * to the stub in that order when the launcher's face is staged. The three container queries read a
 * finished container's launcher the same way and differ in how they treat a missing or unreadable
 * manifest.
 */
#include "launcher_level.h"

#include "container_plan.h"
#include "image_file.h"
#include "pe_manifest.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace {

// What this file needs of a Windows program's image: where its checksum is
// kept and its manifest.
struct pe_facts {
    std::uint64_t checksum_field = 0;
    std::optional<pe_manifest> manifest;
};

// Empty when the bytes are no PE image at all. Raises pe_format_error for a
// PE image whose resources or manifest cannot be read.
std::optional<pe_facts> read_pe_facts(const image_file& file) {
    const std::optional<pe_image> image = read_pe_image(file.window());
    if (!image)
        return std::nullopt;
    return pe_facts{image->checksum_field(), read_manifest(file.window(), *image)};
}

std::optional<pe_facts> facts_of(const image_file& image) {
    try {
        return read_pe_facts(image);
    } catch (const pe_format_error& error) {
        // Rethrown as std::runtime_error so that program_level raises what its header promises.
        throw std::runtime_error(error.what());
    }
}

}  // namespace

execution_level program_level(const fs::path& file, std::uint64_t base, std::uint64_t size) {
    const image_file image(file, base, size);
    const std::optional<pe_facts> facts = facts_of(image);
    if (!facts || !facts->manifest)
        return execution_level::as_invoker;
    return requested_level(facts->manifest->text).value_or(execution_level::as_invoker);
}

launcher_level_choice stage_execution_level(container_plan& plan,
                                            const std::optional<execution_level>& chosen,
                                            const std::optional<fs::path>& program) {
    const std::string stub_name = plan.stub.string();
    const image_file stub(plan.stub);
    std::optional<pe_facts> facts;
    try {
        facts = facts_of(stub);
    } catch (const std::exception& error) {
        // A stub whose PE headers or manifest cannot be read is refused, named by the stub's path.
        throw tool_error(stub_name, error.what());
    }
    launcher_level_choice choice;
    if (!facts) {
        if (chosen)
            throw tool_error(stub_name, "the launcher is no Windows program, so it has no execution level");
        return choice;
    }
    choice.windows_launcher = true;

    execution_level level = execution_level::as_invoker;
    // The user's choice wins even over a higher level the program asks for; run_pack warns of that
    // case afterwards.
    if (chosen) {
        level = *chosen;
    } else if (program) {
        try {
            level = program_level(*program);
        } catch (const std::exception& error) {
            throw tool_error(program->string(), std::string(error.what()) +
                                                    "; --execution-level chooses the level instead");
        }
    }

    // Zeros in place of the checksum while the container is written; the sum
    // over the whole file goes there at the end.
    plan.checksum_field = facts->checksum_field;
    plan.stub_patches.push_back({facts->checksum_field, std::string(4, '\0')});

    if (!facts->manifest) {
        // Without a manifest only asInvoker can be packed, for there is nowhere to write another
        // level. choice.level then stays empty, which pack prints as none.
        if (level != execution_level::as_invoker)
            throw tool_error(stub_name, std::string("the launcher has no manifest to carry the execution level ") +
                                            manifest_name(level) + " (--execution-level invoker packs it all the same)");
        return choice;
    }
    try {
        const std::string rewritten = with_level(facts->manifest->text, level);
        // Reading the level back checks that with_level put it where requested_level finds it. A
        // manifest that does not take the level that way is refused rather than packed with
        // another.
        if (requested_level(rewritten) != level)
            throw std::runtime_error("its manifest does not take the level where it is expected");
        // An unchanged manifest adds no patch. A patch overwrites the stub from the manifest's
        // offset, for as many bytes as the rewritten text holds.
        if (rewritten != facts->manifest->text)
            plan.stub_patches.push_back({facts->manifest->offset, rewritten});
    } catch (const std::exception& error) {
        throw tool_error(stub_name, std::string("the launcher's manifest: ") + error.what());
    }
    choice.level = level;
    return choice;
}

std::optional<execution_level> launcher_level(const fs::path& container) {
    const image_file image(container);
    try {
        const std::optional<pe_facts> facts = read_pe_facts(image);
        if (facts && facts->manifest)
            return requested_level(facts->manifest->text);
    } catch (const std::exception&) {
    }
    // Every failure counts as no level here; launcher_manifest_problem is where a bad manifest is
    // reported.
    return std::nullopt;
}

std::optional<std::string> launcher_manifest_problem(const fs::path& container) {
    const image_file image(container);
    try {
        const std::optional<pe_facts> facts = read_pe_facts(image);
        if (facts && facts->manifest)
            requested_level(facts->manifest->text);
    } catch (const manifest_not_read& error) {
        return std::string("the launcher's manifest: ") + error.what() + ", so its level cannot be checked";
    } catch (const std::exception& error) {
        return std::string("the launcher's manifest: ") + error.what() + ", so Windows would not start it";
    }
    return std::nullopt;
}

std::optional<std::string> launcher_level_line(const fs::path& container) {
    const image_file image(container);
    try {
        const std::optional<pe_facts> facts = read_pe_facts(image);
        if (!facts)
            return std::nullopt;
        if (!facts->manifest)
            return std::string("none (the launcher has no manifest)");
        const std::optional<execution_level> level = requested_level(facts->manifest->text);
        // For a Windows launcher every answer is a line: the level's manifest name, one of two
        // forms of none, or unknown with the reason.
        return std::string(level ? manifest_name(*level) : "none (the launcher's manifest asks for none)");
    } catch (const std::exception& error) {
        return std::string("unknown (") + error.what() + ")";
    }
}
