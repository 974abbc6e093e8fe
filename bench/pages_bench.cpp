// One whole editor frame (top panel, bottom bar and the page) with the DRUMS
// page and with the PROGRAM page and its folded part settings open, headless,
// the pages filled from the simulated unit. "window" is the default 1360 x 880
// window, where the page's scroll area clips what is out of sight; "unclipped"
// is a window tall enough to draw every control of the page.
#include <benchmark/benchmark.h>

#include <memory>

#include "ui_harness.hpp"

namespace {

std::unique_ptr<ui_test::UiHarness> filled_editor(app::Tab tab, bool unclipped) {
    ui_test::HarnessOptions options;
    if (unclipped) options.height = 4000.0f;
    auto h = std::make_unique<ui_test::UiHarness>(options);
    // The window's OpenGL 3 renderer splits draw lists past 64K vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    if (!h->connect_and_read()) return nullptr;
    h->app().tab = tab;
    h->app().part_settings_open = true;
    h->frames(3);
    return h;
}

void run_frames(benchmark::State& state, app::Tab tab) {
    auto h = filled_editor(tab, state.range(0) != 0);
    if (!h) {
        state.SkipWithError("the simulated unit was not read");
        return;
    }
    for (auto _ : state) h->frame();
    state.SetLabel(state.range(0) ? "unclipped" : "window");
}

void BM_frame_drums(benchmark::State& state) { run_frames(state, app::Tab::Drums); }
BENCHMARK(BM_frame_drums)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_frame_program_parts_open(benchmark::State& state) { run_frames(state, app::Tab::Program); }
BENCHMARK(BM_frame_program_parts_open)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
