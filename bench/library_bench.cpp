// The program library over 5,000 programs: a search per keystroke (the goal
// is at most 5 ms each, default limit), an index made afresh from the files,
// the pass at opening when nothing changed, and an edit in a folder of 5,000.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "library/library.hpp"
#include "params/program_image.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "sim/unit_model.hpp"
#include "util/files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr size_t program_count = 5000;

std::shared_ptr<const params::ParamMap> shared_map() {
    static const auto map = std::make_shared<const params::ParamMap>(params::load_param_map());
    return map;
}

// 5,000 program files with names such as "Warm Bass 17" and tone names of
// their own, written once per run.
const fs::path& filled_folder() {
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("synthdesk-library-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "library");
        const auto& map = *shared_map();
        sim::UnitModel unit(map);
        unit.load_program(0, 0);
        const params::ProgramImage base = params::program_snapshot(unit.memory(), map);
        const std::array<const char*, 12> moods = {"Warm", "Deep", "Fat", "Soft", "Bright", "Dark",
                                                   "Round", "Hard", "Lush", "Thin", "Wide", "Dry"};
        const std::array<const char*, 12> kinds = {"Bass", "Pad", "Lead", "Keys", "Brass", "Str",
                                                   "Pluck", "Bell", "Organ", "Choir", "Sweep", "Arp"};
        const std::array<const char*, 4> tone_areas = {"d1c", "d2c", "an", "dc"};
        for (size_t i = 0; i < program_count; ++i) {
            params::ProgramImage image = base;
            const std::string name = std::string(moods[i % moods.size()]) + " " + kinds[(i / moods.size()) % kinds.size()] +
                                     " " + std::to_string(i / (moods.size() * kinds.size()));
            params::write_area_name(image, map, "prog", name);
            for (size_t t = 0; t < tone_areas.size(); ++t)
                params::write_area_name(image, map, tone_areas[t], std::string(kinds[(i + t) % kinds.size()]) + " " + std::to_string(i));
            const auto bytes = params::syx_bytes(image, map);
            const fs::path file = dir / "library" / ("p" + std::to_string(i) + ".syx");
            if (util::write_file_atomic(file, bytes)) std::abort();
        }
        return dir / "library";
    }();
    return folder;
}

std::unique_ptr<library::Library> open_library() {
    std::string error;
    auto lib = library::Library::open(shared_map(), filled_folder(), error);
    if (!lib) std::abort();
    return lib;
}

// One search per keystroke of "warm bass 1", then a tone name and an empty text.
void BM_SearchKeystroke(benchmark::State& state) {
    const auto opened = open_library();
    auto& lib = *opened;
    const std::string typed = "warm bass 1";
    std::vector<std::string> texts;
    for (size_t n = 1; n <= typed.size(); ++n) texts.push_back(typed.substr(0, n));
    texts.push_back("pluck 40");
    texts.push_back("");
    size_t i = 0;
    size_t found = 0;
    for (auto _ : state) {
        library::Query query;
        query.text = texts[i++ % texts.size()];
        found += lib.search(query).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries"] = double(lib.size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// A single letter, the widest search: nearly every entry matches.
void BM_SearchOneLetter(benchmark::State& state) {
    const auto lib = open_library();
    library::Query query;
    query.text = "b";
    for (auto _ : state) benchmark::DoNotOptimize(lib->search(query));
}
BENCHMARK(BM_SearchOneLetter)->Unit(benchmark::kMillisecond);

// The index lost: every file read, hashed and filed again.
void BM_RebuildIndex(benchmark::State& state) {
    filled_folder();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(filled_folder() / ".synthdesk-index.sqlite");
        state.ResumeTiming();
        auto lib = open_library();
        if (lib->size() != program_count) std::abort();
    }
}
BENCHMARK(BM_RebuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening when nothing changed: the folder looked at, nothing read.
void BM_OpenUpToDate(benchmark::State& state) {
    open_library();
    for (auto _ : state) benchmark::DoNotOptimize(open_library());
}
BENCHMARK(BM_OpenUpToDate)->Unit(benchmark::kMillisecond);

// A tag set on one of 5,000 programs in one folder (index and sidecar).
void BM_SetTags(benchmark::State& state) {
    const auto lib = open_library();
    const int64_t id = lib->search({}).front().id;
    size_t n = 0;
    for (auto _ : state) {
        if (lib->set_tags(id, {"tag" + std::to_string(n++ % 2)})) std::abort();
    }
}
BENCHMARK(BM_SetTags)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(filled_folder().parent_path(), ec);
}
