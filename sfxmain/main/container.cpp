#include "main/container.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "main/bounded_input.h"
#include "main/catalogue_archive.h"
#include "main/sfx_error.h"
#include "platform/platform.h"

namespace {

// The signature, each byte flipped by a key the compiler cannot fold away, so
// that the plain bytes exist only in memory.
const unsigned char masked_signature[sfx_signature_length] = {
    0x3e, 0x30, 0x63, 0x6a, 0x30, 0x3c, 0x29, 0x3e, 0x11, 0x1b, 0x61, 0x3c, 0x3e, 0x75,
    0x36, 0x30, 0x3c, 0x7a, 0x35, 0x3d, 0x3b, 0x62, 0x03, 0x1d, 0x1d, 0x7c, 0x72, 0x0e};

const char* assemble_signature() {
    static char text[sfx_signature_length + 1];
    volatile unsigned char key = 0x5a;
    for (std::size_t i = 0; i < sfx_signature_length; ++i)
        text[i] = static_cast<char>(masked_signature[i] ^ key);
    return text;
}

// The backward search reads the tail in blocks this large.
constexpr std::int64_t search_block = 64 * 1024;

}  // namespace

const char* const SFX_SIGNATURE = assemble_signature();

void SFXTrailer::verify(const char* expected) const {
    if (std::strncmp(signature, expected, sfx_signature_length) != 0)
        throw SFXError("Invalid file: wrong signature");
}

SFXContainer::SFXContainer() {
    read(platform::own_module_path().wstring().c_str());
}

SFXContainer::SFXContainer(const boost::filesystem::path& file_name) {
    read(file_name.wstring().c_str());
}

void SFXContainer::read(const wchar_t* file_name) {
    platform::open_for_reading(file_, boost::filesystem::path(file_name),
                               std::ios::in | std::ios::binary | std::ios::ate);
    if (!file_)
        throw SFXError("File open fail");

    const std::streamoff end = file_.tellg();
    // Positions are signed 32-bit: a longer file cannot hold a valid payload.
    if (end < 0 || end > std::numeric_limits<std::int32_t>::max())
        throw SFXError("File read fail");

    // A signature covers the bytes in front of the certificate table but not
    // the table itself, where anyone can append a second payload with its own
    // trailer and leave the signature valid: a signed container is read as if
    // it ended where its table begins.
    file_.seekg(0);
    certificate_table_ = certificate_table_within(read_pe_headers(file_), std::uint64_t(end));
    content_end_ = certificate_table_ ? std::int64_t(certificate_table_->offset) : std::int64_t(end);

    const std::int64_t start = find_trailer(static_cast<std::int32_t>(content_end_));
    if (start < 0)
        throw SFXError("File read fail");
    file_.seekg(start);
    file_.read(reinterpret_cast<char*>(&trailer_), sizeof trailer_);
    if (!file_)
        throw SFXError("File read fail");
    trailer_.verify(SFX_SIGNATURE);
    load_catalogue();
}

void SFXContainer::load_catalogue() {
    // Positions are signed 32-bit: an offset above that range reads nothing.
    bounded_input window(*file_.rdbuf(), static_cast<std::int32_t>(catalogue_offset()), content_end_);
    std::istream catalogue(&window);
    // The catalogue's numbers are plain ASCII decimals whatever the user's locale.
    catalogue.imbue(std::locale::classic());
    {
        catalogue_iarchive archive(catalogue, std::uint64_t(std::max<std::int64_t>(
                                                  0, content_end_ - std::int64_t(catalogue_offset()))));
        archive >> elements_;
    }
    if (!catalogue)
        throw SFXError("File read fail");
}

// The start of the trailer: the greatest offset t, 1 <= t <= length - 32, at
// which the signature begins, found in one backward pass over the file in large
// blocks; -1 when there is none. A read that fails raises "File read fail".
std::int64_t SFXContainer::find_trailer(std::int32_t length) {
    const std::int64_t last_start = std::int64_t(length) - 32;
    if (last_start < 1)
        return -1;
    const std::int64_t overlap = sfx_signature_length - 1;
    std::vector<char> block(static_cast<std::size_t>(search_block + overlap));
    // Search [low, high): every candidate start t in [low, high - 28].
    std::int64_t high = last_start + std::int64_t(sfx_signature_length);
    while (high - 1 >= std::int64_t(sfx_signature_length)) {
        const std::int64_t low = std::max<std::int64_t>(1, high - search_block - overlap);
        const std::size_t count = static_cast<std::size_t>(high - low);
        file_.seekg(low);
        file_.read(block.data(), static_cast<std::streamsize>(count));
        if (!file_)
            throw SFXError("File read fail");
        const char* begin = block.data();
        const char* found = std::find_end(begin, begin + count, SFX_SIGNATURE,
                                          SFX_SIGNATURE + sfx_signature_length);
        if (found != begin + count)
            return low + (found - begin);
        if (low == 1)
            break;
        high = low + overlap;
    }
    return -1;
}
