// The diagnostic text of one run, through a launcher built with it switched on.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/pack_tree.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

TEST(VerboseRun, WritesCatalogueEnvironmentThenOneTraceLinePerItem) {
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    write_file(dir / "tree/doc/readme.txt", "hello world!");
    fs::copy_file(PROBE_CHILD_PATH, dir / "tree/setup.exe");
    pack_container(SFXMAIN_VERBOSE_PATH, dir / "tree", dir / "launcher");
    // The element offsets derive from these sizes: the probe's data starts right after the
    // launcher image, and doc and its file right after the probe, so an image of 90000 bytes and a
    // probe of 20000 put both at 110000. The casts assume both sizes fit in an int.
    const int image = static_cast<int>(fs::file_size(SFXMAIN_VERBOSE_PATH));
    const int probe = static_cast<int>(fs::file_size(PROBE_CHILD_PATH));

    const program_result result =
        run_program({(dir / "launcher").string()}, {"TMP=" + (dir / "temp").string(), "LANG=C"});

    // sfxtemp2 is the name the routine's first candidate gives on POSIX.
    const std::string workspace = (dir / "temp/sfxtemp2").string();
    // Catalogue paths keep their backslashes while workspace paths use '/'. The asterisk line
    // names the chosen executable, and one x line follows for each item in catalogue order. The
    // directory has size 0 and shares its offset with the file after it; 12 is the length of hello
    // world!.
    const std::string i = std::to_string(image), p = std::to_string(probe);
    // pack puts the program first.
    EXPECT_EQ(result.err, "SFXContainer {\n"
                          "    SFXElement(" + i + ", " + p + ", setup.exe),\n"
                          "    SFXElement(" + std::to_string(image + probe) + ", 0, doc),\n"
                          "    SFXElement(" + std::to_string(image + probe) + ", 12, doc\\readme.txt),\n"
                          "}\n\n"
                          "SFXEnvironment {\n"
                          "    TMP = " + (dir / "temp").string() + ",\n"
                          "    * " + workspace + "/setup.exe\n"
                          "}\n"
                          "x " + workspace + "/setup.exe\n"
                          "x " + workspace + "/doc\n"
                          "x " + workspace + "/doc/readme.txt\n");
    EXPECT_EQ(result.status, 0);
}
