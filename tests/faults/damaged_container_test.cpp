// A small container damaged in every way a byte-level sweep can reach: cut at
// every offset of its payload, its catalogue cut at every length behind an
// intact trailer, and every byte of its catalogue and trailer flipped. Each
// variant runs the real launcher, several at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "faults/fault_fixture.h"

namespace fs = boost::filesystem;

namespace {

struct variant {
    std::string name;
    std::string payload;  // everything behind the launcher image
    bool must_fail;       // only "File read fail" is right
};

// An installer of a few bytes keeps the payload, and so the sweep, small. It
// is started only when a damaged catalogue still reads and extracts cleanly.
const std::string tiny_installer = "#!/bin/sh\nexit 0\n";

// Other workers start programs all the time: a descriptor open for writing
// that one of them inherited would make this container "text file busy".
void write_private(const fs::path& file, const std::string& bytes, int flags) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | flags, 0700);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + file.string());
}

// A start can still meet such a descriptor in the instant before another
// worker's program replaces itself; one that fails is tried again.
launch_outcome run_retrying(const launcher_runner& runner, const launch_request& request) {
    for (int attempt = 1;; ++attempt) {
        try {
            return runner.run(request);
        } catch (const std::runtime_error&) {
            if (attempt == 5)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

struct small_container {
    std::string payload;
    std::size_t catalogue_at = 0;  // within the payload
    std::size_t trailer_at = 0;
};

small_container make_small_container() {
    container_builder builder(launcher_image());
    builder.directory(L"bin")
        .file(L"bin\\setup.exe", tiny_installer)
        .file(L"bin\\a.dll", "dll")
        .file(L"empty", "")
        .file(L"doc.txt", "text");
    small_container c;
    const std::string bytes = builder.build();
    c.payload = bytes.substr(launcher_image().size());
    c.catalogue_at = builder.payload().size() - launcher_image().size();
    c.trailer_at = c.payload.size() - 32;
    return c;
}

std::vector<variant> variants_of(const small_container& c) {
    std::vector<variant> all;
    for (std::size_t cut = 0; cut < c.payload.size(); ++cut)
        all.push_back({"cut at " + std::to_string(cut), c.payload.substr(0, cut), true});

    const std::string data = c.payload.substr(0, c.catalogue_at);
    const std::string catalogue = c.payload.substr(c.catalogue_at, c.trailer_at - c.catalogue_at);
    const std::string trailer = c.payload.substr(c.trailer_at);
    for (std::size_t length = 0; length < catalogue.size(); ++length)
        all.push_back({"catalogue cut to " + std::to_string(length),
                       data + catalogue.substr(0, length) + trailer, false});

    for (unsigned char mask : {0xFF, 0x01}) {
        for (std::size_t at = c.catalogue_at; at < c.payload.size(); ++at) {
            std::string flipped = c.payload;
            flipped[at] = static_cast<char>(flipped[at] ^ mask);
            std::ostringstream name;
            name << "byte " << at << " xor 0x" << std::hex << int(mask);
            all.push_back({name.str(), flipped, false});
        }
    }
    return all;
}

class DamagedContainer : public FaultTest {
public:
    // Runs each variant in a container and temporary directory of its worker;
    // returns one line per variant that broke a rule.
    std::vector<std::string> sweep(const std::vector<variant>& variants) {
        endings.clear();
        std::atomic<std::size_t> next{0};
        std::mutex lock;
        std::vector<std::string> problems;
        auto worker = [&](int id) {
            const fs::path app = dir / ("app" + std::to_string(id));
            const fs::path temp = dir / ("temp" + std::to_string(id));
            const fs::path container = app / "launcher.exe";
            fs::create_directories(app);
            fs::create_directories(temp);
            write_private(container, launcher_image(), O_CREAT | O_TRUNC);
            for (std::size_t i; (i = next++) < variants.size();) {
                const variant& v = variants[i];
                fs::resize_file(container, launcher_image().size());
                write_private(container, v.payload, O_APPEND);
                const launch_outcome outcome = run_retrying(runner, {container, {}, {}, temp});
                std::string problem;
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    endings.insert(outcome.message);
                }
                if (v.must_fail && (outcome.status != 1 || outcome.message != "File read fail"))
                    problem = "expected File read fail";
                else if (outcome.status == 0 && !outcome.message.empty())
                    problem = "a message after success";
                else if (outcome.status != 0 && (outcome.status != 1 || !is_known_message(outcome.message)))
                    problem = "not one of the launcher's own endings";
                else if (!tree_of(temp).empty())
                    problem = "left in the temporary directory: " + tree_of(temp).front();
                else if (tree_of(app) != std::vector<std::string>{"launcher.exe"})
                    problem = "written beside the launcher";
                if (!problem.empty()) {
                    const std::lock_guard<std::mutex> guard(lock);
                    problems.push_back(v.name + ": " + problem + " (status " +
                                       std::to_string(outcome.status) + ", \"" + outcome.message + "\")");
                }
                boost::system::error_code ignored;
                for (fs::directory_iterator it(temp), end; it != end; ++it)
                    fs::remove_all(it->path(), ignored);
            }
        };
        const unsigned workers = std::max(4u, std::thread::hardware_concurrency() * 2);
        std::vector<std::thread> threads;
        for (unsigned id = 0; id < workers; ++id)
            threads.emplace_back(worker, id);
        for (std::thread& t : threads)
            t.join();
        return problems;
    }

    std::set<std::string> endings;  // the messages seen, "" for success
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

TEST_F(DamagedContainer, TheUndamagedContainerRunsItsInstaller) {
    const small_container c = make_small_container();
    write_container(launcher_image() + c.payload);
    const launch_outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.workspaces_left.empty());
}

TEST_F(DamagedContainer, EveryCutAndEveryFlippedByteEndsInOneOfItsOwnMessages) {
    const small_container c = make_small_container();
    const std::vector<variant> variants = variants_of(c);
    const std::vector<std::string> problems = sweep(variants);
    EXPECT_TRUE(problems.empty()) << problems.size() << " of " << variants.size()
                                  << " variants:\n" << joined(problems);
    // The damage reached past the first check: some variants still read, some
    // even run their installer.
    for (const char* ending : {"", "File read fail", internal_error})
        EXPECT_EQ(endings.count(ending), 1u) << "no variant ended with \"" << ending << "\"";
    for (fs::directory_iterator it(dir.path()), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        EXPECT_TRUE(name.rfind("app", 0) == 0 || name.rfind("temp", 0) == 0) << "written outside: " << name;
    }
}
