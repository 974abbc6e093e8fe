// One whole frame of the editor, headless: the top panel, the bottom bar and
// the page, drawn from an image read from the simulated unit.
#include <benchmark/benchmark.h>

#include "ui_harness.hpp"

namespace {

void BM_EditorFrame(benchmark::State& state) {
    ui_test::UiHarness h;
    if (!h.connect_and_read()) {
        state.SkipWithError("the simulated unit was not read");
        return;
    }
    h.app().tab = static_cast<app::Tab>(state.range(0));
    h.frames(3);
    for (auto _ : state) h.frame(16.0);
    state.SetLabel(app::tab_info(h.app().tab).label);
}
BENCHMARK(BM_EditorFrame)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
