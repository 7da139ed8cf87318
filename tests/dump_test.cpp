/*
 * Checks the exact text that the stream operators print for a container and an environment, and
 * the one-line extraction trace. The first helper builds a container file in a scratch directory
 * from a list of elements, opens it from disk and streams it. The second streams an environment
 * directly. The expected strings fix the layout: four-space indents, a trailing comma on each
 * container entry, and the extra blank line that std::endl adds after the closing brace.
 */
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "main/container.h"
#include "main/dump.h"
#include "main/environment.h"
#include "support/clean_environment.h"
#include "support/container_fixtures.h"
#include "support/scratch_dir.h"

namespace {

std::wstring dump_of(const std::list<SFXElement>& elements) {
    scratch_dir dir;
    container_builder builder;
    for (const SFXElement& element : elements)
        builder.element(element);
    write_file(dir / "container", builder.build());
    // The container is parsed back from the written file, so the dump shows what the reader
    // recovered, not the builder's list.
    const SFXContainer container(dir / "container");
    std::wostringstream out;
    out << container << std::endl;
    return out.str();
}

std::wstring dump_of(const SFXEnvironment& environment) {
    std::wostringstream out;
    out << environment << std::endl;
    return out.str();
}

}  // namespace

TEST(Dump, Container) {
    EXPECT_EQ(dump_of({{L"doc", 4096, 'd', 0}, {L"doc\\readme.txt", 4096, 'f', 12}}),
              L"SFXContainer {\n"
              L"    SFXElement(4096, 0, doc),\n"
              L"    SFXElement(4096, 12, doc\\readme.txt),\n"
              L"}\n\n");
    EXPECT_EQ(dump_of({}), L"SFXContainer {\n}\n\n");
    // Negative size and offset fields are printed as signed numbers, unchanged.
    EXPECT_EQ(dump_of({{L"neg", -5, 'f', -1}}), L"SFXContainer {\n    SFXElement(-5, -1, neg),\n}\n\n");
}

TEST(Dump, Environment) {
    clean_environment env;
    env.set("TMP", "C:\\T");
    // Here PATH joins the directories holding the .dll items in sorted order (a before b) under
    // the base /W. TMP comes from the process environment, and the "*" line names the program.
    EXPECT_EQ(dump_of(SFXEnvironment({{L"b\\x.dll", 0, 'f', 1}, {L"a\\y.dll", 0, 'f', 1},
                                      {L"setup.exe", 0, 'f', 1}},
                                     L"/W")),
              L"SFXEnvironment {\n"
              L"    PATH = /W/a;/W/b,\n"
              L"    TMP = C:\\T,\n"
              L"    * /W/setup.exe\n"
              L"}\n");
}

TEST(Dump, EnvironmentWithoutVariablesOrProgram) {
    clean_environment env;
    // With no items and no TMP set, only the program line is left, with nothing after "* ".
    EXPECT_EQ(dump_of(SFXEnvironment({}, L"/W")), L"SFXEnvironment {\n    * \n}\n");
}

TEST(Dump, ExtractionTraceLine) {
    std::wostringstream out;
    write_extraction_trace(out, L"/T/sfxtemp2/doc");
    EXPECT_EQ(out.str(), L"x /T/sfxtemp2/doc\n");
}
