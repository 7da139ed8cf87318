#include "container_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "catalogue_writer.h"
#include "container_check.h"
#include "launcher_level.h"
#include "pe_checksum.h"
#include "packed_tree.h"
#include "tool_error.h"

namespace fs = boost::filesystem;

namespace {

// Offsets, sizes and the file length are signed 32-bit in the launcher.
constexpr std::uint64_t format_limit = std::numeric_limits<std::int32_t>::max();

std::string system_reason() { return std::strerror(errno); }

// A file being written beside its final name; removed unless committed.
class pending_file {
public:
    pending_file(const fs::path& final_name, const progress_callback& progress)
        : final_name_(final_name), name_(final_name.string() + ".XXXXXX"), progress_(progress) {
        fd_ = mkstemp(&name_[0]);
        if (fd_ < 0)
            throw tool_error(final_name.string(), system_reason());
    }
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;
    ~pending_file() {
        if (fd_ >= 0)
            close(fd_);
        if (!committed_)
            unlink(name_.c_str());
    }

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw tool_error(final_name_.string(), system_reason());
            checksum_.add(data, static_cast<std::size_t>(n));
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += static_cast<std::uint64_t>(n);
        }
        if (progress_)
            progress_(written_);
    }

    // Writes over bytes already written; the checksum is not told.
    void overwrite(std::uint64_t offset, const std::string& bytes) {
        if (pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(bytes.size()))
            throw tool_error(final_name_.string(), system_reason());
    }

    const pe_checksum& checksum() const { return checksum_; }

    void commit(mode_t mode) {
        if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0 || close(fd_) != 0) {
            fd_ = -1;
            throw tool_error(final_name_.string(), system_reason());
        }
        fd_ = -1;
        if (rename(name_.c_str(), final_name_.c_str()) != 0)
            throw tool_error(final_name_.string(), system_reason());
        committed_ = true;
    }

private:
    fs::path final_name_;
    std::string name_;
    progress_callback progress_;
    std::uint64_t written_ = 0;
    pe_checksum checksum_;
    int fd_ = -1;
    bool committed_ = false;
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
void copy_into(pending_file& out, const fs::path& source, std::uint64_t size,
               const patches& changes = {}) {
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw tool_error(source.string(), system_reason());
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string reason = system_reason();
            close(fd);
            throw tool_error(source.string(), reason);
        }
        if (n == 0 || done + static_cast<std::uint64_t>(n) > size)
            break;
        apply(changes, done, buffer.data(), static_cast<std::size_t>(n));
        out.write(buffer.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
    close(fd);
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
    struct stat stub_status;
    if (stat(stub.c_str(), &stub_status) != 0)
        throw tool_error(stub.string(), system_reason());
    if (!S_ISREG(stub_status.st_mode))
        throw tool_error(stub.string(), "the launcher is not a regular file");

    container_plan plan;
    plan.stub = stub;
    plan.stub_size = static_cast<std::uint64_t>(stub_status.st_size);
    plan.stub_mode = stub_status.st_mode & 07777;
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
    pending_file out(output, progress);
    for (const container_plan::patch& change : plan.stub_patches) {
        if (change.offset + change.bytes.size() > plan.stub_size)
            throw tool_error(plan.stub.string(), "the launcher changed while it was being packed");
    }
    copy_into(out, plan.stub, plan.stub_size, plan.stub_patches);
    for (const packed_item& item : plan.items) {
        if (item.kind == 'f')
            copy_into(out, item.source, item.size);
    }
    out.write(plan.catalogue.data(), plan.catalogue.size());
    const std::string trailer = write_trailer(plan.catalogue_offset);
    out.write(trailer.data(), trailer.size());
    if (plan.checksum_field) {
        const std::uint32_t sum = out.checksum().value();
        const std::string field = {static_cast<char>(sum), static_cast<char>(sum >> 8),
                                   static_cast<char>(sum >> 16), static_cast<char>(sum >> 24)};
        out.overwrite(*plan.checksum_field, field);
    }
    out.commit(static_cast<mode_t>(plan.stub_mode));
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
