#include "support/container_fixtures.h"

#include "catalogue_writer.h"
#include "support/scratch_dir.h"

container_builder::container_builder(std::string image) : bytes_(std::move(image)) {}

container_builder& container_builder::directory(const std::wstring& path) {
    return element({path, static_cast<int>(bytes_.size()), 'd', 0});
}

container_builder& container_builder::file(const std::wstring& path, const std::string& data) {
    element({path, static_cast<int>(bytes_.size()), 'f', static_cast<int>(data.size())});
    bytes_ += data;
    return *this;
}

container_builder& container_builder::element(const SFXElement& element) {
    elements_.push_back(element);
    return *this;
}

std::string container_builder::build(const std::string& tail) const {
    return bytes_ + write_catalogue(elements_) +
           trailer_bytes(static_cast<std::uint32_t>(bytes_.size())) + tail;
}

std::string trailer_bytes(std::uint32_t catalogue_offset) {
    return write_trailer(catalogue_offset);
}

std::string file_bytes(const std::string& path) {
    return read_file(path);
}
