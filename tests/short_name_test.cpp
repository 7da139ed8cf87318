#include <gtest/gtest.h>

#include "short_name.h"

TEST(ShortName, AnAliasShapedNameBesideTheLongNameItMayStandFor) {
    struct row {
        const wchar_t* alias;
        const wchar_t* long_name;
        bool could;
    };
    const std::vector<row> rows = {
        {L"LONGFI~1.TXT", L"longfilename.txt", true},
        {L"longfi~2.txt", L"LongFileName.TXT", true},        // any number, any case
        {L"LONGFI~1.TXT", L"longfilename.txt2", true},       // the extension's first three
        {L"PROGRA~1", L"Program Files", true},               // spaces dropped
        {L"MYDOCU~1.TXT", L"my.docu.ments.txt", true},       // inner dots dropped
        {L"A_B~1.TXT", L"a+b long.txt", true},               // '+' becomes '_'
        {L"LO1A2B~1.TXT", L"longfilename.txt", true},        // the hashed form
        {L"LONG~ABC.TXT", L"longfilename.txt", true},        // Wine's form
        {L"A_B~~XYZ.TXT", L"a b.txt", true},                 // Wine's form of a short stem
        {L"LONGFI~1.TXT", L"longfilename.doc", false},       // another extension
        {L"LONGFI~1", L"longfilename.txt", false},
        {L"OTHERF~1.TXT", L"longfilename.txt", false},       // another beginning
        {L"LONGFI~1.TXT", L"longfile.txt", false},           // already a short name: no alias
        {L"LONGFILE.TXT", L"longfilename.txt", false},       // no tilde
        {L"LONGFIL~1A.TXT", L"longfilename.txt", false},     // too long to be a short name
        {L"longfilename.txt", L"longfilename.txt", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::wstring(r.alias) + L" / " + r.long_name);
        EXPECT_EQ(could_be_short_name_of(r.alias, r.long_name), r.could);
    }
}
