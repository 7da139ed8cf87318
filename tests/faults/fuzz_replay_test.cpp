// Replays, through the fuzz target's own checks, the seeds and every input the
// fuzzer once found a fault with. A fault that comes back aborts this test.
// Built once per fuzz target, with that target's folders.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = boost::filesystem;

TEST(FuzzReplay, SeedsAndRegressionInputsPassTheFuzzTargetsChecks) {
    int replayed = 0;
    for (const char* folder : {SFX_FUZZ_SEEDS, SFX_FUZZ_REGRESSIONS}) {
        const fs::path path = fs::path(SFX_FUZZ_DIR) / folder;
        if (!fs::is_directory(path))
            continue;
        for (fs::directory_iterator it(path), end; it != end; ++it) {
            if (it->path().filename().string()[0] == '.')
                continue;
            SCOPED_TRACE(it->path().string());
            const std::string bytes = read_file(it->path());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
