/*
 * Pins the exact catalogue text for an empty list and for two elements. Each path is written as
 * its unit count and UTF-16LE bytes, each kind as its character code ('f' is 102, 'd' is 100), and
 * the trailer is checked as 32 bytes.
 */
#include <gtest/gtest.h>

#include "catalogue_writer.h"

TEST(CatalogueWriter, WritesTheVersion8TokenStream) {
    EXPECT_EQ(write_catalogue({}), "22 serialization::archive 8 0 0 0 1\n");
    EXPECT_EQ(write_catalogue({{L"d\u00e9", 793600, 'f', 2648707}, {L"", 7, 'd', 0}}),
              "22 serialization::archive 8 0 0 2 1 0 1 2 " + std::string("d\0\xe9\0", 4) +
                  " 793600 102 2648707 0  7 100 0\n");
}

TEST(CatalogueWriter, WritesTheTrailerLittleEndian) {
    const std::string trailer = write_trailer(47640088);
    ASSERT_EQ(trailer.size(), 32u);
    EXPECT_EQ(trailer.substr(0, 28), "dj90jfsdKA;fd/ljf oga8YGG&(T");
    EXPECT_EQ(trailer.substr(28), std::string("\x18\xee\xd6\x02", 4));
}
