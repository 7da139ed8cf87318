#include "container_writer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <list>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "catalogue_writer.h"
#include "container_check.h"
#include "launcher_level.h"
#include "pe_checksum.h"
#include "packed_tree.h"
#include "tool_error.h"
#include "tool_system.h"

namespace fs = boost::filesystem;

namespace {

// Offsets, sizes and the file length are signed 32-bit in the launcher.
constexpr std::uint64_t format_limit = std::numeric_limits<std::int32_t>::max();

// The container being written: every byte also goes into the image checksum
// and the progress count.
class container_output {
public:
    container_output(const fs::path& final_name, const progress_callback& progress)
        : out_(final_name), progress_(progress) {}

    void write(const char* data, std::size_t size) {
        out_.write(data, size);
        checksum_.add(data, size);
        written_ += size;
        if (progress_)
            progress_(written_);
    }

    // Writes over bytes already written; the checksum is not told.
    void overwrite(std::uint64_t offset, const std::string& bytes) {
        out_.overwrite(offset, bytes.data(), bytes.size());
    }

    const pe_checksum& checksum() const { return checksum_; }

    void commit(unsigned mode) { out_.commit(mode); }

private:
    tool_system::pending_output out_;
    progress_callback progress_;
    std::uint64_t written_ = 0;
    pe_checksum checksum_;
};

using patches = std::vector<container_plan::patch>;

// Replaces the bytes of each patch that fall in a chunk read from start.
void apply(const patches& changes, std::uint64_t start, char* chunk, std::size_t size) {
    for (const container_plan::patch& change : changes) {
        const std::uint64_t from = std::max(start, change.offset);
        const std::uint64_t to = std::min<std::uint64_t>(start + size, change.offset + change.bytes.size());
        for (std::uint64_t at = from; at < to; ++at)
            chunk[at - start] = change.bytes[at - change.offset];
    }
}

// Copies exactly size bytes of source; a file that changed since it was
// listed is an error, not a silently different container.
void copy_into(container_output& out, const fs::path& source, std::uint64_t size,
               const patches& changes = {},
               std::optional<tool_system::file_identity> listed = std::nullopt) {
    tool_system::input_file in(source, listed);
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0 || done + n > size)
            break;
        apply(changes, done, buffer.data(), n);
        out.write(buffer.data(), n);
        done += n;
    }
    if (done != size)
        throw tool_error(source.string(), "the file changed while it was being packed");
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

}  // namespace

container_plan plan_container(const fs::path& stub, const fs::path& tree) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(stub, error);
    if (error)
        throw tool_error(stub.string(), error.message());
    if (!fs::is_regular_file(status))
        throw tool_error(stub.string(), "the launcher is not a regular file");

    container_plan plan;
    plan.stub = stub;
    plan.stub_size = fs::file_size(stub, error);
    if (error)
        throw tool_error(stub.string(), error.message());
    // A new executable's bits, never the stub's: its setuid, setgid or a
    // world-write from a file system without permissions stay behind.
    plan.stub_mode = tool_system::executable_mode();
    plan.items = collect_tree(tree);
    std::uint64_t catalogue_offset = 0;
    plan.elements = catalogue_for(plan.items, plan.stub_size, catalogue_offset);
    plan.catalogue = write_catalogue(plan.elements);
    if (catalogue_offset + plan.catalogue.size() + 32 > format_limit)
        throw tool_error(tree.string(), "the container would pass 2 GiB, the format's limit");
    plan.catalogue_offset = static_cast<std::uint32_t>(catalogue_offset);
    return plan;
}

void write_container(const container_plan& plan, const fs::path& output,
                     const progress_callback& progress) {
    container_output out(output, progress);
    for (const container_plan::patch& change : plan.stub_patches) {
        if (change.offset + change.bytes.size() > plan.stub_size)
            throw tool_error(plan.stub.string(), "the launcher changed while it was being packed");
    }
    copy_into(out, plan.stub, plan.stub_size, plan.stub_patches);
    for (const packed_item& item : plan.items) {
        if (item.kind == 'f')
            copy_into(out, item.source, item.size, {}, item.identity);
    }
    const std::string tail = plan.catalogue + write_trailer(plan.catalogue_offset);
    out.write(tail.data(), tail.size());
    if (plan.checksum_field) {
        const std::uint32_t sum = out.checksum().value();
        const std::string field = {static_cast<char>(sum), static_cast<char>(sum >> 8),
                                   static_cast<char>(sum >> 16), static_cast<char>(sum >> 24)};
        out.overwrite(*plan.checksum_field, field);
    }
    out.commit(plan.stub_mode);
}

std::optional<fs::path> program_source(const container_plan& plan) {
    const launch_plan launch = plan_launch(plan.elements);
    if (!launch.program)
        return std::nullopt;
    for (const packed_item& item : plan.items) {
        if (item.item_path == *launch.program)
            return item.source;
    }
    return std::nullopt;
}

void pack_container(const fs::path& stub, const fs::path& tree, const fs::path& output) {
    container_plan plan = plan_container(stub, tree);
    stage_execution_level(plan, std::nullopt, program_source(plan));
    write_container(plan, output);
}
