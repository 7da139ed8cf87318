#ifndef SFX_MAIN_CATALOGUE_ARCHIVE_H
#define SFX_MAIN_CATALOGUE_ARCHIVE_H

// Boost's text input archive, with the two differences the catalogue needs:
//  - wide strings are always two bytes per UTF-16 code unit, whatever the width
//    of wchar_t on the reading system;
//  - a number is read only while the stream is still good, so a token that
//    fails to parse shows at the next token. A bad last token therefore leaves
//    the list complete and the stream failed, which the reader reports itself.
// Everything else is text_iarchive's own behaviour.

#include <cstdint>
#include <istream>
#include <list>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>

#include "main/container.h"

// The newest archive library version the catalogue format knows.
constexpr unsigned catalogue_archive_version = 8;

// The fewest bytes of catalogue text one element can take.
constexpr std::uint64_t catalogue_element_bytes = 8;

class catalogue_iarchive : public boost::archive::text_iarchive_impl<catalogue_iarchive> {
    using base = boost::archive::text_iarchive_impl<catalogue_iarchive>;
    friend class boost::archive::detail::interface_iarchive<catalogue_iarchive>;
    friend class boost::archive::basic_text_iarchive<catalogue_iarchive>;
    friend class boost::archive::load_access;

    template <class T>
    void load(T& value) {
        expect_good_stream();
        is >> value;
    }
    // Characters travel as small integers; only the low byte is kept.
    void load(char& value) { value = static_cast<char>(load_short()); }
    void load(signed char& value) { value = static_cast<signed char>(load_short()); }
    void load(unsigned char& value) { value = static_cast<unsigned char>(load_short()); }
    void load(boost::archive::version_type& value);
    void load(boost::serialization::item_version_type& value);
    void load(std::string& text);
    void load(std::wstring& text);

    void expect_good_stream() const;
    short load_short();
    // Reads up to count bytes, stopping where the stream ends.
    std::string load_raw(std::size_t count);

    std::uint64_t length_;

public:
    // length: the catalogue's bytes in the stream, which bound what it can list.
    catalogue_iarchive(std::istream& stream, std::uint64_t length, unsigned int flags = 0);

    // Raises archive_exception (input_stream_error) when count elements
    // cannot fit in the catalogue's bytes, so that a damaged count fails
    // before anything is read for it. The shortest element is "+0", its
    // separator byte and "0-0-0" (a sign ends a number as well as a blank
    // does): 8 bytes, the first one 7.
    void expect_room_for(std::uint64_t count) const;
};

namespace boost {
namespace serialization {

// The list is emptied first and each element appended once it has been read,
// so a count in a damaged catalogue never allocates more than the stream holds.
template <class Archive>
void load(Archive& archive, std::list<SFXElement>& list, const unsigned int /*version*/) {
    collection_size_type count;
    archive >> BOOST_SERIALIZATION_NVP(count);
    if (archive.get_library_version() > boost::archive::library_version_type(3)) {
        item_version_type item_version(0);
        archive >> BOOST_SERIALIZATION_NVP(item_version);
    }
    archive.expect_room_for(count);
    list.clear();
    for (std::size_t remaining = count; remaining > 0; --remaining) {
        SFXElement element;
        archive >> boost::serialization::make_nvp("item", element);
        list.push_back(element);
    }
}

template <class Archive>
void save(Archive&, const std::list<SFXElement>&, const unsigned int) {
    static_assert(sizeof(Archive) == 0, "catalogues are written by the container tool");
}

template <class Archive>
void serialize(Archive& archive, std::list<SFXElement>& list, const unsigned int version) {
    split_free(archive, list, version);
}

}  // namespace serialization
}  // namespace boost

#endif
