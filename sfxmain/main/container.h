#ifndef SFX_MAIN_CONTAINER_H
#define SFX_MAIN_CONTAINER_H

// The payload behind the launcher's image: packed item data, the catalogue (a
// text archive of SFXElement records) and the 32-byte trailer that says where
// the catalogue begins.

#include <cstdint>
#include <fstream>
#include <list>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include "main/pe_image.h"
#include "platform/platform.h"

// One packed item.
struct SFXElement {
    std::wstring path;  // relative to the extraction root, backslash-separated
    int offset = 0;     // absolute file offset of the item's data
    char kind = 0;      // 'f' file or 'd' directory
    int size = 0;       // data bytes; 0 for a directory

    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive & path;
        archive & offset;
        archive & kind;
        archive & size;
    }
};
BOOST_CLASS_VERSION(SFXElement, 1)

// The 28 signature bytes (no terminator in the file). The launcher's image must
// never hold them in one piece, or the backward search would stop inside it;
// the text is therefore put together at start-up.
extern const char* const SFX_SIGNATURE;
constexpr std::size_t sfx_signature_length = 28;

struct SFXTrailer {
    char signature[sfx_signature_length] = {};
    std::uint32_t archive_offset = 0;  // little-endian in the file

    // Raises SFXError "Invalid file: wrong signature" unless the first 28 bytes
    // of signature equal those of expected.
    void verify(const char* expected) const;
};
static_assert(sizeof(SFXTrailer) == 32, "the trailer is 32 raw bytes");

class SFXContainer {
public:
    // Reads the launcher's own file.
    SFXContainer();
    // Reads the given container file (for the container tool and tests).
    explicit SFXContainer(const boost::filesystem::path& file_name);
    SFXContainer(const SFXContainer&) = delete;
    SFXContainer& operator=(const SFXContainer&) = delete;

    void set_verbose(bool on) { verbose_ = on; }
    const std::list<SFXElement>& elements() const { return elements_; }
    // The trailer's catalogue offset: the container tool checks item data
    // against it.
    std::uint32_t catalogue_offset() const {
        const auto* raw = reinterpret_cast<const unsigned char*>(&trailer_.archive_offset);
        return raw[0] | raw[1] << 8 | raw[2] << 16 | std::uint32_t(raw[3]) << 24;
    }

    // The certificate table of a signed container. Nothing from its start on
    // is read: neither the trailer, nor the catalogue, nor any item's data.
    const std::optional<file_range>& certificate_table() const { return certificate_table_; }

    // Recreates every item under root, in catalogue order; stops at the first
    // failure. Items are made through the open root, never through a link.
    void extract_all(const platform::directory_handle& root);
    // The same under the directory at root, opened for the extraction.
    void extract_all(const boost::filesystem::path& root);
    void extract(const SFXElement& element, const platform::directory_handle& root);
    void make_directory(const platform::directory_handle& root, const SFXElement& element);
    void extract_file(const platform::directory_handle& root, const SFXElement& element);

private:
    void read(const wchar_t* file_name);
    std::int64_t find_trailer(std::int32_t length);
    void load_catalogue();
    // Appends size bytes of item data from offset to target, at most one chunk.
    void copy_data(std::int64_t offset, int size, platform::output_file& target,
                   std::int64_t& stream_at);

    bool verbose_ = false;
    platform::input_file file_;
    SFXTrailer trailer_;
    std::list<SFXElement> elements_;
    std::optional<file_range> certificate_table_;
    // Where the bytes the container reads end: the file's end, or the start
    // of its certificate table.
    std::int64_t content_end_ = 0;
};

#endif
