// Cost of the monitor's stream callbacks per 256-frame block. They run on the
// audio system's real-time threads; the target is at most 2 µs each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/monitor.hpp"

namespace {

constexpr size_t block_frames = 256;

std::vector<float> stereo_block() {
    std::vector<float> samples(2 * block_frames);
    for (size_t f = 0; f < block_frames; ++f) {
        samples[2 * f] = 0.5f * std::sin(static_cast<float>(f) * 0.05f);
        samples[2 * f + 1] = 0.25f * std::cos(static_cast<float>(f) * 0.05f);
    }
    return samples;
}

// Input with an output attached: peaks, scope and fifo all take the block.
void BM_InputCallback(benchmark::State& state) {
    auto shared = std::make_shared<audio::MonitorShared>(0.8f);
    audio::MonitorInput input(shared, 2, true);
    const auto samples = stereo_block();
    for (auto _ : state) {
        input(samples);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block_frames);
}
BENCHMARK(BM_InputCallback);

// Output converting 48000 -> 44100 Hz while primed. The fifo is topped up
// between blocks; only the callback itself is timed.
void BM_OutputCallback(benchmark::State& state) {
    const auto channels = static_cast<uint32_t>(state.range(0));
    auto shared = std::make_shared<audio::MonitorShared>(0.8f);
    audio::MonitorOutput output(shared, channels, 48000.0 / 44100.0);
    const auto samples = stereo_block();
    std::vector<float> out(block_frames * channels);
    for (auto _ : state) {
        {
            std::lock_guard lock(shared->fifo_mutex);
            while (shared->fifo.size() < audio::monitor_fifo_cap)
                for (float s : samples) shared->fifo.push(s);
        }
        const auto start = std::chrono::steady_clock::now();
        output(out);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (!output.primed()) state.SkipWithError("output not primed");
    state.SetItemsProcessed(state.iterations() * block_frames);
}
BENCHMARK(BM_OutputCallback)->Arg(2)->Arg(8)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
