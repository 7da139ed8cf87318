// The launcher's resources rebuilt with a real installer's face, checked with
// the tools people and signing pipelines use on it: objdump and wrestool read
// it, osslsigncode signs and verifies it, and Wine loads it and runs the
// installer it carries.

#include <cstdlib>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "container_writer.h"
#include "image_check.h"
#include "image_file.h"
#include "installer_tools.h"
#include "pe_manifest.h"
#include "program_face.h"
#include "resource_section_writer.h"
#include "support/code_signer.h"
#include "support/container_fixtures.h"
#include "support/pack_tree.h"
#include "support/resource_fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "version_info.h"
#include "wine_runner.h"

namespace fs = boost::filesystem;

namespace {

// Reads the manifest text out of the built launcher. The face tests pass it to launcher_with_face
// and later expect it back byte for byte as resource type 24, name 1.
std::string launcher_manifest() {
    const image_file launcher{fs::path(SFXMAIN_EXE)};
    return read_manifest(launcher.window(), *read_pe_image(launcher.window()))->text;
}

// Runs image_problems over the file's bytes; callers read an empty vector as a sound image and
// print the first problem otherwise.
std::vector<std::string> problems_of(const fs::path& file) {
    image_file image(file);
    return image_problems(image.source());
}

// Requires objdump -p to succeed silently and to report ASLR and DEP flags, an export directory
// entry of address zero and size zero, and resource and relocation directories. Then objdump -h
// must list .reloc before .rsrc, which puts the resources last in the section table.
void expect_sound_to_objdump(const fs::path& file) {
    const program_result dump = tool({OBJDUMP_PATH, "-p", file.string()}, file.parent_path());
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    for (const char* wanted : {"DYNAMIC_BASE", "NX_COMPAT", "Entry 0 00000000 00000000 Export Directory",
                               "Resource Directory [.rsrc]", "Base Relocation Directory [.reloc]"})
        EXPECT_NE(dump.out.find(wanted), std::string::npos) << wanted;
    const program_result headers = tool({OBJDUMP_PATH, "-h", file.string()}, file.parent_path());
    // The names are searched with a space on each side so that only whole section names in the
    // table match; a missing section leaves npos and fails the check.
    const std::size_t rsrc = headers.out.find(" .rsrc "), reloc = headers.out.find(" .reloc ");
    EXPECT_TRUE(rsrc != std::string::npos && reloc != std::string::npos && reloc < rsrc)
        << "the resources are the last section\n" << headers.out;
}

}  // namespace

TEST(LauncherFace, TheLauncherIsLinkedWithItsResourcesLast) {
    expect_sound_to_objdump(SFXMAIN_EXE);
    // The unmodified launcher must already pass the same checks that every rebuilt image is held
    // to below.
    EXPECT_TRUE(problems_of(SFXMAIN_EXE).empty()) << problems_of(SFXMAIN_EXE).front();
}

TEST(LauncherFace, TakesARealInstallersIconAndVersionAndStaysAnImageToolsSignAndWineRuns) {
    const wine_runner runner;
    scratch_dir dir;
    fs::create_directories(dir / "temp");
    // make_installer's icon has three sizes and fixed version strings, so the assertions that
    // follow can expect exactly those values back.
    const fs::path installer = make_installer(dir.path(), make_icon(dir.path()));

    image_file program(installer);
    // The icon group and version resource are read from the installer; any reading problem stops
    // the test before the launcher is rebuilt.
    const face_reading reading = read_program_face(program.source());
    ASSERT_TRUE(reading.problems.empty()) << reading.problems.front();
    ASSERT_TRUE(reading.face.icon);
    ASSERT_TRUE(reading.face.version);
    EXPECT_EQ(reading.face.icon->images.size(), 3u);
    const version_strings strings = read_version_strings(reading.face.version->data);
    EXPECT_EQ(strings.product_name, "Acme Widget");
    EXPECT_EQ(strings.company_name, "Acme Corporation");
    EXPECT_EQ(strings.file_description, "Acme Widget Setup");
    EXPECT_EQ(strings.file_version, "2.4.1");
    EXPECT_EQ(strings.product_version, "2.4");

    const std::string manifest = launcher_manifest();
    const rebuilt_image rebuilt = launcher_with_face(read_file(SFXMAIN_EXE), manifest, reading.face);
    // Rebuilding a second time from the same inputs must give the same bytes, so the output
    // depends only on the launcher, the manifest and the face.
    EXPECT_EQ(launcher_with_face(read_file(SFXMAIN_EXE), manifest, reading.face).bytes, rebuilt.bytes);
    write_file(dir / "face.exe", rebuilt.bytes);
    expect_sound_to_objdump(dir / "face.exe");
    EXPECT_TRUE(problems_of(dir / "face.exe").empty()) << problems_of(dir / "face.exe").front();

    // Byte for byte the installer's, as wrestool reads both.
    const std::string group = std::to_string(reading.face.icon->name);
    // Type 14 is the icon group. In the rebuilt image it is read unnamed, as all groups of that
    // type, so it must hold just the one group that matches the installer's group, which is picked
    // by its number.
    EXPECT_EQ(raw_resource(dir / "face.exe", "14"), raw_resource(installer, "14", group));
    // Each icon image (type 3) keeps the id the group refers to, so the two files are compared
    // image by image under the same ids.
    for (const icon_image& icon : reading.face.icon->images)
        EXPECT_EQ(raw_resource(dir / "face.exe", "3", std::to_string(icon.id)),
                  raw_resource(installer, "3", std::to_string(icon.id)));
    // Type 16 is the version resource, taken whole from the installer; the manifest (type 24, name
    // 1) stays the launcher's own.
    EXPECT_EQ(raw_resource(dir / "face.exe", "16"), raw_resource(installer, "16"));
    EXPECT_EQ(raw_resource(dir / "face.exe", "24", "1"), manifest);

    // Signed afterwards, it verifies and is still sound.
    code_signer::shared().sign(dir / "face.exe", dir / "face-signed.exe");
    EXPECT_TRUE(code_signer::shared().verifies(dir / "face-signed.exe"));
    EXPECT_TRUE(problems_of(dir / "face-signed.exe").empty()) << problems_of(dir / "face-signed.exe").front();

    // Wine loads it and it runs the installer it carries.
    fs::create_directories(dir / "tree");
    // The installer becomes the container's setup.exe, and /S runs it silently. The report's
    // single "installer=acme" line shows that the carried program ran, not the launcher on its
    // own.
    fs::copy_file(installer, dir / "tree/setup.exe");
    pack_container(dir / "face.exe", dir / "tree", dir / "container.exe");
    const launch_outcome outcome = runner.run({dir / "container.exe", {"/S"}, {}, dir / "temp"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(lines_starting(outcome.report, "installer="), std::vector<std::string>{"acme"});
    EXPECT_TRUE(problems_of(dir / "container.exe").empty()) << problems_of(dir / "container.exe").front();
}

TEST(LauncherFace, TakesEveryImageOfAnIconFile) {
    scratch_dir dir;
    const fs::path icon = make_icon(dir.path());
    program_face face;
    // Only an icon is set and no version, so the launcher's own version resource must survive
    // (checked at the end).
    face.icon = read_icon_file(read_file(icon));
    write_file(dir / "face.exe", launcher_with_face(read_file(SFXMAIN_EXE), launcher_manifest(), face).bytes);
    expect_sound_to_objdump(dir / "face.exe");
    EXPECT_TRUE(problems_of(dir / "face.exe").empty());

    // icotool takes the icon back out of the image whole.
    const program_result extracted =
        tool({WRESTOOL_PATH, "-x", "--type=14", "-o", "extracted.ico", "face.exe"}, dir.path());
    // wrestool -x with --type=14 writes the group and its images out as an .ico file in dir. That
    // file must give back the three images in the same order and with the same data that were read
    // from app.ico.
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read_icon_file(read_file(dir / "extracted.ico")).images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(read_icon_file(read_file(dir / "extracted.ico")).images[i].data, face.icon->images[i].data);
    EXPECT_EQ(raw_resource(dir / "face.exe", "16"), raw_resource(SFXMAIN_EXE, "16")) << "the launcher's own version";
}
