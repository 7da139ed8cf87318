// Item paths that try to leave the workspace are refused before anything is
// written for them, and nothing appears outside it.

#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "faults/fault_fixture.h"

namespace fs = boost::filesystem;

namespace {

struct hostile_path {
    const char* name;
    std::wstring item;  // X stands for a name that exists nowhere yet
};

void PrintTo(const hostile_path& c, std::ostream* os) { *os << c.name; }

// Unique per test process, so that an escape to the file system's root can be
// seen and cleaned up without touching anything else there.
std::wstring escape_name() { return L"sfx-escape-" + std::to_wstring(getpid()); }

std::wstring with_name(std::wstring item) {
    const std::size_t at = item.find(L'X');
    return item.replace(at, 1, escape_name());
}

}  // namespace

class HostilePath : public FaultTest, public ::testing::WithParamInterface<hostile_path> {};

TEST_P(HostilePath, IsRefusedAndNothingIsWrittenOutside) {
    const std::wstring wide_name = escape_name();
    const std::string name(wide_name.begin(), wide_name.end());
    const fs::path at_root = fs::path("/") / name;
    ASSERT_FALSE(fs::exists(at_root));

    for (const char kind : {'f', 'd'}) {
        SCOPED_TRACE(kind == 'f' ? "as a file" : "as a directory");
        // A legitimate item first: the refusal comes after extraction has begun.
        container_builder builder = with_probe();
        builder.directory(L"a").file(L"a\\inside.txt", "inside");
        if (kind == 'f')
            builder.file(with_name(GetParam().item), "escaped");
        else
            builder.directory(with_name(GetParam().item));
        write_container(builder.build());

        const launch_outcome outcome = run();
        const bool escaped_to_root = fs::exists(at_root);
        boost::system::error_code ignored;
        fs::remove(at_root, ignored);

        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.message, internal_error);
        EXPECT_TRUE(outcome.report.empty()) << "the installer ran";
        EXPECT_FALSE(escaped_to_root);
        EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"app/", "app/launcher.exe", "temp/"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePath,
    ::testing::Values(hostile_path{"parent", L"..\\X"},
                      hostile_path{"parent_after_a_directory", L"a\\..\\..\\X"},
                      hostile_path{"deep_parents", L"a\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\X"},
                      hostile_path{"parent_with_slashes", L"a/../../X"},
                      hostile_path{"parent_trailing_dot_and_space", L"a\\.. .\\..\\X"},
                      hostile_path{"root_of_the_drive", L"\\X"},
                      hostile_path{"drive", L"C:\\X"},
                      hostile_path{"drive_relative", L"C:X"},
                      hostile_path{"unc", L"\\\\server\\share\\X"},
                      hostile_path{"posix_absolute", L"/X"},
                      hostile_path{"windows_device", L"a\\com1 .X"}),
    [](const ::testing::TestParamInfo<hostile_path>& info) { return info.param.name; });
