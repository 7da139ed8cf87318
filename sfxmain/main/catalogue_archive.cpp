/*
 * Instantiates Boost's text input archive templates for catalogue_iarchive and supplies the loads
 * it overrides. Each number read first passes expect_good_stream. A string reads a count, one
 * separator byte, and then raw bytes in chunks until the count or the stream runs out. A wide
 * string takes two bytes per code unit and is decoded as UTF-16LE. The constructor refuses an
 * archive newer than catalogue_archive_version.
 */
#include "main/catalogue_archive.h"

#include <algorithm>

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

#include "text/utf16.h"

namespace boost {
namespace archive {
template class detail::archive_serializer_map<catalogue_iarchive>;
template class basic_text_iarchive<catalogue_iarchive>;
template class text_iarchive_impl<catalogue_iarchive>;
}  // namespace archive
}  // namespace boost

using boost::archive::archive_exception;

catalogue_iarchive::catalogue_iarchive(std::istream& stream, std::uint64_t length, unsigned int flags)
    : base(stream, flags), length_(length) {
    // The header has to be read first, because it sets the library version that the next check
    // tests.
    if (0 == (flags & boost::archive::no_header))
        init();
    if (get_library_version() > boost::archive::library_version_type(catalogue_archive_version))
        throw archive_exception(archive_exception::unsupported_version);
}

void catalogue_iarchive::expect_good_stream() const {
    if (is.fail())
        throw archive_exception(archive_exception::input_stream_error);
}

void catalogue_iarchive::expect_room_for(std::uint64_t count) const {
    // The first element needs no separator before its count.
    if (count > 0 && count > (length_ + 1) / catalogue_element_bytes)
        throw archive_exception(archive_exception::input_stream_error);
}

short catalogue_iarchive::load_short() {
    short value = 0;
    load(value);
    return value;
}

void catalogue_iarchive::load(boost::archive::version_type& value) {
    unsigned int v = 0;
    load(v);
    value = boost::archive::version_type(v);
}

void catalogue_iarchive::load(boost::serialization::item_version_type& value) {
    unsigned int v = 0;
    load(v);
    value = boost::serialization::item_version_type(v);
}

std::string catalogue_iarchive::load_raw(std::size_t count) {
    std::string bytes;
    char chunk[4096];
    // Only the bytes actually read (gcount) are appended, so a short stream gives a shorter string
    // and a failed stream instead of padding.
    while (count > 0 && is.good()) {
        const std::size_t n = std::min(count, sizeof chunk);
        is.read(chunk, static_cast<std::streamsize>(n));
        bytes.append(chunk, static_cast<std::size_t>(is.gcount()));
        count -= n;
    }
    return bytes;
}

void catalogue_iarchive::load(std::string& text) {
    std::size_t size = 0;
    load(size);
    is.get();  // the separator byte, whatever it is
    text = load_raw(size);
}

void catalogue_iarchive::load(std::wstring& text) {
    std::size_t units = 0;
    load(units);
    is.get();  // the separator byte, whatever it is
    // A count above SIZE_MAX / 2 is clamped, so the multiplication cannot wrap; the read then
    // simply runs until the stream ends. Dividing the size by 2 drops an odd trailing byte.
    const std::string bytes = load_raw(units <= SIZE_MAX / 2 ? units * 2 : SIZE_MAX);
    text = decode_utf16le(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() / 2);
}
