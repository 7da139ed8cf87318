/*
 * Checks how SFXEnvironment turns a list of packed items and a workspace path into variables, an
 * executable and an environment block. Directories holding DLLs go into PATH, the directory of the
 * last rivorev.conf goes into RIVOREV_DEPLOY, and the first .exe file becomes the executable. A
 * few inherited names are copied under a fixed spelling, and the block lists every entry in
 * code-unit order.
 */
#include <gtest/gtest.h>

#include "main/environment.h"
#include "support/clean_environment.h"

namespace {

std::list<SFXElement> files(std::initializer_list<const wchar_t*> paths) {
    std::list<SFXElement> elements;
    // Every item is a one-byte file at offset 0, so only the paths matter to the classification.
    for (const wchar_t* path : paths)
        elements.push_back({path, 0, 'f', 1});
    return elements;
}

// The block's text, NULs included, up to and including its closing NUL.
std::wstring block_text(const SFXEnvironment& environment) {
    const wchar_t* block = environment.block();
    // Starting at 1 lets an empty block of two NULs stop at once: length 1, two characters
    // returned. For A=1 followed by two NULs the scan stops at index 4 and returns five
    // characters.
    std::size_t length = 1;
    while (block[length] != L'\0' || block[length - 1] != L'\0')
        ++length;
    return std::wstring(block, length + 1);
}

using namespace std::string_literals;

}  // namespace

TEST(Environment, ComposesTheWorkedExample) {
    clean_environment env;
    const SFXEnvironment environment(
        files({L"bin\\a.dll", L"bin\\B.DLL", L"lib\\c.dll", L"etc\\rivorev.conf", L"bin\\tool.exe",
               L"setup.exe"}),
        L"/T/w1");
    SFXEnvironment::variable_store expected = {
        {L"PATH", {L"/T/w1/bin", L"/T/w1/lib"}},
        {L"RIVOREV_DEPLOY", {L"/T/w1/etc"}},
    };
    // a.dll and B.DLL share bin, which appears once; bin\tool.exe comes before setup.exe and is
    // the one chosen.
    EXPECT_EQ(environment.variables(), expected);
    EXPECT_EQ(environment.executable(), L"/T/w1/bin/tool.exe");
}

TEST(Environment, InheritsOnlyTheListedNamesInTheirListedSpelling) {
    clean_environment env;
    env.set("SYSTEMROOT", "C:\\Windows");
    env.set("username", "u");
    // TEMP, set but empty, does not appear; PATH and HOME are not inherited, and SYSTEMROOT and
    // username come back as SystemRoot and USERNAME.
    env.set("TEMP", "");
    env.set("PATH", "/usr/bin");
    env.set("HOME", "/root");
    const SFXEnvironment environment({}, L"/w");
    SFXEnvironment::variable_store expected = {
        {L"SystemRoot", {L"C:\\Windows"}},
        {L"USERNAME", {L"u"}},
    };
    EXPECT_EQ(environment.variables(), expected);
}

TEST(Environment, ClassifiesFilesByNameWithoutRegardToCase) {
    clean_environment env;
    std::list<SFXElement> elements = files({L"x\\.dll", L"y\\x.dll.manifest", L"Cfg\\RIVOREV.CONF",
                                            L"later\\rivorev.conf", L"a\\X\\l.dll", L"a\\x\\l.dll",
                                            L"a\\X\\m.dll", L"top.dll", L"first.Exe", L"second.exe"});
    elements.push_front({L"dir.exe", 0, 'd', 0});
    elements.push_front({L"dir.dll", 0, 'd', 0});
    const SFXEnvironment environment(elements, L"/w");
    SFXEnvironment::variable_store expected = {
        {L"PATH", {L"/w", L"/w/a/X", L"/w/a/x", L"/w/x"}},
        {L"RIVOREV_DEPLOY", {L"/w/later"}},
    };
    EXPECT_EQ(environment.variables(), expected);
    EXPECT_EQ(environment.executable(), L"/w/first.Exe");
}

TEST(Environment, BuildsTheBlockInCodeUnitOrder) {
    clean_environment env;
    env.set("TMP", "/t");
    env.set("USERNAME", "u");
    env.set("SYSTEMROOT", "C:\\w");
    const SFXEnvironment environment(files({L"x\\a.dll", L"rivorev.conf"}), L"/W");
    EXPECT_EQ(block_text(environment),
              L"PATH=/W/x\0RIVOREV_DEPLOY=/W\0SystemRoot=C:\\w\0TMP=/t\0USERNAME=u\0\0"s);
    EXPECT_EQ(environment.executable(), L"");
}

TEST(Environment, AnEmptyStoreGivesTwoNuls) {
    clean_environment env;
    const SFXEnvironment environment({}, L"/w");
    EXPECT_EQ(block_text(environment), L"\0\0"s);
}
