// The cost of reading a catalogue as it grows: a launcher carrying ten times
// the elements should take about ten times as long to read them, never more.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <map>
#include <optional>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "catalogue_writer.h"
#include "main/container.h"

namespace {

// Installer-like names and sizes, a hundred items to a directory, each
// directory's element before its contents, as the packer lists them.
std::list<SFXElement> tree_of(int count) {
    std::list<SFXElement> elements;
    int offset = 4096;
    for (int i = 0; i < count; ++i) {
        const std::wstring directory = L"component" + std::to_wstring(i / 101);
        if (i % 101 == 0) {
            elements.push_back({directory, offset, 'd', 0});
        } else {
            const int size = 1000 + (i * 7919) % 60000;
            elements.push_back(
                {directory + L"\\module" + std::to_wstring(i) + L".dll", offset, 'f', size});
            offset += size;
        }
    }
    return elements;
}

// Containers written once per size and removed at exit.
class container_files {
public:
    ~container_files() {
        for (const auto& entry : paths_)
            std::remove(entry.second.c_str());
    }

    const std::string& path_for(int count) {
        auto found = paths_.find(count);
        if (found != paths_.end())
            return found->second;
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/sfx_catalogue_bench." +
                           std::to_string(getpid()) + "." + std::to_string(count);
        // The reader needs only the catalogue and the trailer; the item data
        // it would seek to is never read.
        const std::string image(4096, 'I');
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << image << write_catalogue(tree_of(count)) << write_trailer(image.size());
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        return paths_.emplace(count, path).first->second;
    }

private:
    std::map<int, std::string> paths_;
};

container_files files;

void LoadCatalogue(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const boost::filesystem::path path(files.path_for(count));
    std::optional<SFXContainer> container;
    for (auto _ : state) {
        container.emplace(path);
        benchmark::DoNotOptimize(container->elements().size());
        // Freeing the list is not part of reading it, and neither is the
        // allocator's tidying of what was freed, which a launcher, reading
        // once into a fresh heap, never meets.
        state.PauseTiming();
        container.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(LoadCatalogue)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
