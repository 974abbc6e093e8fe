// Costs of the operations that run for every visible control on every frame,
// of loading the map and of decoding a received data set.
#include <benchmark/benchmark.h>

#include "params/param_map.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"

namespace {

// One map is kept for the whole run, which keeps the parameter references taken from it below
// valid in the loops.
const params::ParamMap& shared_map() {
    static const params::ParamMap m = params::load_param_map();
    return m;
}

void BM_load_param_map(benchmark::State& state) {
    // This calls the loader directly, since shared_map would load only the first time.
    for (auto _ : state) benchmark::DoNotOptimize(params::load_param_map());
}
BENCHMARK(BM_load_param_map)->Unit(benchmark::kMillisecond);

void BM_display_text(benchmark::State& state) {
    // The lookup result is dereferenced unchecked, so this block and name must exist in the map.
    // The same holds for the other lookups here.
    const params::Param& p = *params::find_param(shared_map(), "sysCommon", "Master Tune");
    int32_t v = 24;
    for (auto _ : state) {
        benchmark::DoNotOptimize(params::display_text(p, v));
        // The value runs from 24 to 2024 and back to 24, so 2001 different texts are formatted
        // rather than one.
        v = v == 2024 ? 24 : v + 1;
    }
}
BENCHMARK(BM_display_text);

void BM_display_text_choice(benchmark::State& state) {
    const params::Param& p = *params::find_param(shared_map(), "snPartial", "Wave");
    int32_t v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(params::display_text(p, v));
        // The mask keeps the choice within 0 to 7: after 7, 8 & 7 gives 0.
        v = (v + 1) & 7;
    }
}
BENCHMARK(BM_display_text_choice);

void BM_read_value(benchmark::State& state) {
    params::ProgramImage image;
    // Every area gets its full size in bytes, so the read below finds data for its area.
    for (const auto& a : shared_map().areas) image.areas[a.id] = std::vector<uint8_t>(a.size, 1);
    const params::Param& p = *params::find_param(shared_map(), "snPartial", "Wave Number");
    for (auto _ : state) benchmark::DoNotOptimize(params::read_value(image, "d2p2", p));
}
BENCHMARK(BM_read_value);

void BM_parse_data_set(benchmark::State& state) {
    const auto& area = params::area_by_id(shared_map(), "dk36");
    // The message is built once, outside the timing. The filler 0x55 is below 0x80, as SysEx data
    // bytes must be.
    params::Bytes message = params::data_set(area.address.linear(), std::vector<uint8_t>(area.size, 0x55));
    for (auto _ : state) benchmark::DoNotOptimize(params::parse_data_set(message));
}
BENCHMARK(BM_parse_data_set);

}  // namespace

BENCHMARK_MAIN();
