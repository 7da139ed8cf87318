#include "container_writer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "catalogue_writer.h"
#include "pe_checksum.h"
#include "tool_error.h"
#include "tool_system.h"

namespace fs = boost::filesystem;

namespace {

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

}  // namespace

void write_container(const container_plan& plan, const progress_callback& progress) {
    // As mkdir -p would: a fresh dist/ directory is what a build expects.
    const fs::path directory = plan.output.parent_path();
    boost::system::error_code error;
    if (!directory.empty() && !fs::is_directory(directory, error)) {
        fs::create_directories(directory, error);
        if (error)
            throw tool_error(directory.string(), "cannot create the output's directory: " + error.message());
    }
    container_output out(plan.output, progress);
    for (const container_plan::patch& change : plan.stub_patches) {
        if (change.offset + change.bytes.size() > plan.stub_size)
            throw tool_error(plan.stub.string(), "the launcher changed while it was being packed");
    }
    if (plan.stub_image)
        out.write(plan.stub_image->data(), plan.stub_image->size());
    else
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
    // A new executable's bits, never the stub's: its setuid, setgid or a
    // world-write from a file system without permissions stay behind.
    out.commit(tool_system::executable_mode());
}
