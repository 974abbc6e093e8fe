// Costs of the exploration engine on a whole program of the simulated unit:
// a row of eight variations (goal: 1 ms), breeding, a morph step and a randomize.
#include <benchmark/benchmark.h>

#include "model/explore.hpp"
#include "sim/unit_model.hpp"

namespace {

// The map loads on the first call and stays for the whole run. Every benchmark here fetches a
// program image before its loop starts, so the load stays out of the timed part.
const params::ParamMap& shared_map() {
    static const params::ParamMap m = params::load_param_map();
    return m;
}

// Each call builds a new unit, so nothing carries over from an earlier load, and the image is
// returned by value because the unit dies on return.
params::ProgramImage unit_program(uint8_t bank_lsb, uint8_t program) {
    sim::UnitModel unit(shared_map());
    unit.load_program(bank_lsb, program);
    return unit.memory();
}

void BM_vary_whole_program(benchmark::State& state) {
    const params::ProgramImage base = unit_program(64, 0);
    const auto amount = model::Amount(state.range(0));
    // The seed is raised before use: the first iteration gets 1, the next 2. No two iterations
    // repeat the same draw, yet each run goes through the same sequence.
    uint64_t seed = 0;
    for (auto _ : state) benchmark::DoNotOptimize(model::vary(shared_map(), base, {}, {}, amount, ++seed));
}
BENCHMARK(BM_vary_whole_program)
    ->ArgName("amount")
    ->Arg(int(model::Amount::none))
    ->Arg(int(model::Amount::small))
    ->Arg(int(model::Amount::medium))
    ->Arg(int(model::Amount::wild))
    ->Unit(benchmark::kMicrosecond);

void BM_vary_one_tone(benchmark::State& state) {
    const params::ProgramImage base = unit_program(64, 0);
    // The scope is worked out once before the loop, so only the variation is timed.
    const model::Scope scope = model::tone_scope(shared_map(), model::Tone::digital1);
    uint64_t seed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(model::vary(shared_map(), base, scope, {}, model::Amount::medium, ++seed));
}
BENCHMARK(BM_vary_one_tone)->Unit(benchmark::kMicrosecond);

void BM_breed_three_parents(benchmark::State& state) {
    const std::vector<params::ProgramImage> parents = {unit_program(64, 0), unit_program(64, 1), unit_program(65, 2)};
    uint64_t seed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(model::breed(shared_map(), parents, {}, {}, model::Amount::small, ++seed));
}
BENCHMARK(BM_breed_three_parents)->Unit(benchmark::kMicrosecond);

void BM_morph_step(benchmark::State& state) {
    const params::ProgramImage a = unit_program(64, 0);
    const params::ProgramImage b = unit_program(65, 9);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model::morph(shared_map(), a, b, t));
        // The position climbs by 0.01 and starts over once it has reached 1.0, so the figure
        // averages the whole way from one program to the other instead of a single blend.
        t = t >= 1.0 ? 0.0 : t + 0.01;
    }
}
BENCHMARK(BM_morph_step)->Unit(benchmark::kMicrosecond);

void BM_randomize_whole_program(benchmark::State& state) {
    const params::ProgramImage base = unit_program(64, 0);
    uint64_t seed = 0;
    for (auto _ : state) benchmark::DoNotOptimize(model::randomize(shared_map(), base, {}, {}, 0.5, ++seed));
}
BENCHMARK(BM_randomize_whole_program)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
