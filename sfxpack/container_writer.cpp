#include "container_writer.h"

#include <cstdint>
#include <limits>
#include <list>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "catalogue_writer.h"
#include "packed_tree.h"
#include "tool_error.h"
#include "tool_system.h"

namespace fs = boost::filesystem;

namespace {

// Offsets, sizes and the file length are signed 32-bit in the launcher.
constexpr std::uint64_t format_limit = std::numeric_limits<std::int32_t>::max();

// Copies exactly size bytes of source; a file that changed since it was
// listed is an error, not a silently different container.
void copy_into(tool_system::pending_output& out, const fs::path& source, std::uint64_t size,
               std::uint64_t& written, const progress_callback& progress) {
    tool_system::input_file in(source);
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0 || done + n > size)
            break;
        out.write(buffer.data(), n);
        done += n;
        written += n;
        if (progress)
            progress(written);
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
    plan.stub_mode = static_cast<unsigned>(status.permissions()) & 07777;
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
    tool_system::pending_output out(output);
    std::uint64_t written = 0;
    copy_into(out, plan.stub, plan.stub_size, written, progress);
    for (const packed_item& item : plan.items) {
        if (item.kind == 'f')
            copy_into(out, item.source, item.size, written, progress);
    }
    const std::string tail = plan.catalogue + write_trailer(plan.catalogue_offset);
    out.write(tail.data(), tail.size());
    if (progress)
        progress(written + tail.size());
    out.commit(plan.stub_mode);
}

void pack_container(const fs::path& stub, const fs::path& tree, const fs::path& output) {
    write_container(plan_container(stub, tree), output);
}
