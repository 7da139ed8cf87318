// What a Windows container shows of itself: pack gives it the face of the
// program it carries, an icon file's, or leaves the launcher's own, and list
// and verify say which.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "sfxpack/tool_support.h"
#include "support/malformed_faces.h"
#include "support/resource_fixtures.h"
#include "support/scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// Looks up a malformed program fixture by name in the list from malformed_faces(). The list is
// built on the first call and kept in a function-local static, so later lookups reuse it. A name
// with no match throws std::logic_error, so a misspelt row name stops the test instead of quietly
// packing some other face.
const malformed_face& malformed(const std::string& name) {
    static const std::vector<malformed_face> faces = malformed_faces();
    for (const malformed_face& face : faces) {
        if (face.name == name)
            return face;
    }
    throw std::logic_error("no malformed face " + name);
}

}  // namespace

// Each row packs a tree that holds only setup.exe, using the Windows launcher. It then checks
// three views of the one container: stderr from pack, the third and fourth lines from verify, and
// the second and third lines from list -l. All three must tell the same icon and version.
TEST(PackFace, AWindowsContainerWearsItsProgramsFaceAnIconFilesOrTheLaunchersOwn) {
    scratch_dir dir;
    write_file(dir / "launcher.exe", windows_launcher_image());
    // Two PNG images, 16 and 32 pixels square, so a container that takes this icon file reports 2
    // images.
    write_file(dir / "app.ico", icon_file_bytes({{16, 16, png_picture(16, 16, 0xFF0000FF)},
                                                 {32, 32, png_picture(32, 32, 0x00FF00FF)}}));
    // This program carries the face_program_items resources; from_program is the version line that
    // verify and list must print when those resources are taken.
    const std::string program = with_resources(minimal_pe_image(), face_program_items()).bytes;
    const std::string from_program = "version: from the program (setup.exe): \"Acme Widget Setup\" (product "
                                     "\"Acme Widget\", company \"Acme\", file version \"2.4.0.0\", product "
                                     "version \"2.4\")";
    // Each round writes the program here; the malformed-face warnings name this path.
    const std::string program_path = (dir / "tree/setup.exe").string();
    struct row {
        const char* name;
        std::string program;
        std::vector<std::string> options;
        std::string warning;  // on standard error
        std::string icon, version;
    };
    // The options act on the two parts separately. --keep-launcher-resources drops both the
    // program's icon and its version, while --icon replaces only the icon. With both options, the
    // icon file's images stay and the version falls back to none. A malformed part of the program
    // loses only that part, with a warning on stderr, and the other part is still taken.
    const std::vector<row> rows = {
        {"the program's", program, {}, "", "icon: from the program (setup.exe), 2 images", from_program},
        {"a program without either", minimal_pe_image(), {}, "", "icon: the launcher's own (none)", "version: none"},
        {"kept", program, {"--keep-launcher-resources"}, "", "icon: the launcher's own (none)", "version: none"},
        {"an icon file", program, {"--icon", (dir / "app.ico").string()}, "",
         "icon: neither the program's nor the launcher's own (2 images)", from_program},
        {"an icon file, the launcher's version", program,
         {"--icon", (dir / "app.ico").string(), "--keep-launcher-resources"}, "",
         "icon: neither the program's nor the launcher's own (2 images)", "version: none"},
        {"a malformed icon group", with_malformed_face(minimal_pe_image(), malformed("a group naming a missing image")),
         {}, "sfxpack: warning: " + program_path + ": its icon group names image 9, which it does not have: its icon "
             "is not taken; the launcher's own stays\n",
         "icon: the launcher's own (none)", from_program},
        {"a malformed version", with_malformed_face(minimal_pe_image(), malformed("a truncated version block")), {},
         "sfxpack: warning: " + program_path + ": its version information is cut short: its version information is "
             "not taken; the launcher's own stays\n",
         "icon: from the program (setup.exe), 2 images", "version: none"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The tree is removed and written again each round, so only this row's setup.exe is
        // packed.
        fs::remove_all(dir / "tree");
        write_file(dir / "tree/setup.exe", r.program);
        const fs::path container = dir / "container.exe";
        std::vector<std::string> args = {"pack", "--stub", (dir / "launcher.exe").string(), "-o", container.string()};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.push_back((dir / "tree").string());
        const program_result packed = sfxpack(args);
        ASSERT_EQ(packed.status, 0) << packed.err;
        // Every row chooses the same program and execution level, whatever face it ends up with.
        EXPECT_EQ(packed.out, "program: setup.exe\nexecution level: asInvoker\n");
        EXPECT_EQ(packed.err, r.warning);

        const program_result verified = sfxpack({"verify", container.string()});
        EXPECT_EQ(verified.status, 0) << verified.err;
        const std::vector<std::string> verify_lines = lines(verified.out);
        // This stops the row before the lines are indexed if verify printed fewer than four; the
        // third and fourth lines are the icon and the version.
        ASSERT_GE(verify_lines.size(), 4u) << verified.out;
        EXPECT_EQ(verify_lines[2], r.icon);
        EXPECT_EQ(verify_lines[3], r.version);
        const std::vector<std::string> list_lines = lines(sfxpack({"list", "-l", container.string()}).out);
        // list -l prints the execution level and then the same icon and version lines as verify,
        // so its first three lines are compared as one vector.
        EXPECT_EQ(std::vector<std::string>(list_lines.begin(), list_lines.begin() + 3),
                  (std::vector<std::string>{"execution level: asInvoker", r.icon, r.version}));
    }
}

// Each unusable --icon gives status 1, a single line on stderr and no output file. The POSIX
// launcher row passes the same PNG that the first row refuses, but the complaint there is about
// the launcher, not about the picture's format.
TEST(PackFace, RefusesAnIconItCannotUseInOneLine) {
    scratch_dir dir;
    write_file(dir / "launcher.exe", windows_launcher_image());
    write_file(dir / "tree/setup.exe", minimal_pe_image());
    write_file(dir / "picture.png", png_picture(16, 16, 0xFF0000FF));
    const std::string png = (dir / "picture.png").string(), missing = (dir / "missing.ico").string();
    struct row {
        const char* name;
        std::string stub, icon, why;
    } rows[] = {
        {"no icon file", (dir / "launcher.exe").string(), png,
         png + ": --icon takes an .ico file: the icon file is no icon directory"},
        {"no file at all", (dir / "launcher.exe").string(), missing,
         missing + ": --icon takes an .ico file; this is no regular file"},
        {"a POSIX launcher", SFXMAIN_PATH, png,
         std::string(SFXMAIN_PATH) + ": the launcher is no Windows program, so it shows no icon"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const program_result packed = sfxpack({"pack", "--stub", r.stub, "--icon", r.icon, "-o",
                                               (dir / "out.exe").string(), (dir / "tree").string()});
        EXPECT_EQ(packed.status, 1);
        EXPECT_EQ(packed.err, "sfxpack: " + r.why + "\n");
        // Every row writes to the same out.exe, so a file left by an earlier row would also fail
        // here.
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
}
