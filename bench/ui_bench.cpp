// Cost of drawing parameter controls for one frame, headless: the 141-parameter
// drum partial block panel after the simulated unit was read, and one knob.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>

#include "app/block_panel.hpp"
#include "app/controls/controls.hpp"
#include "ui_harness.hpp"

namespace {

constexpr app::Rgb drum_accent{0xFF6FA5};

// An editor that has read the simulated unit; frames are then drawn without it.
ui_test::UiHarness& read_editor() {
    static ui_test::UiHarness* harness = [] {
        auto* h = new ui_test::UiHarness();
        if (!h->connect_and_read()) {
            std::fprintf(stderr, "the simulated unit was not read: %s\n", h->app().session.sound.status().text.c_str());
            std::exit(1);
        }
        h->app().probing = false;
        return h;
    }();
    return *harness;
}

// One frame holding only what `draw` draws, in a window 1360 wide and
// `height` high (the page of the editor's window is about 700 high).
template <class Draw>
void frame_with(Draw draw, float height = 700.0f) {
    ImGui::GetIO().DisplaySize = ImVec2(1360.0f, height + 150.0f);
    ImGui::NewFrame();
    ui_test::in_test_window(ImVec2(0, 150), ImVec2(1360, height), draw);
    ImGui::Render();
}

// Argument: the page's height. At 700 the lower cards are scrolled away and
// skip their drawing; at 2400 every control is drawn.
void BM_drum_partial_panel(benchmark::State& state) {
    app::EditorApp& app = read_editor().app();
    const float height = float(state.range(0));
    for (auto _ : state)
        frame_with([&] { app::block_panel(app, "dk0", "drumPartial", drum_accent, {}, "Partial"); }, height);
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_drum_partial_panel)->Arg(700)->Arg(2400)->Unit(benchmark::kMicrosecond);

void BM_empty_frame(benchmark::State& state) {
    read_editor();
    for (auto _ : state) frame_with([] {});
}
BENCHMARK(BM_empty_frame)->Unit(benchmark::kMicrosecond);

void BM_one_knob(benchmark::State& state) {
    app::EditorApp& app = read_editor().app();
    const params::Param& level = *params::find_param(*app.session.params, "progCommon", "Program Level");
    for (auto _ : state) frame_with([&] { app::knob(app, "prog", level, drum_accent, level.n); });
}
BENCHMARK(BM_one_knob)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
