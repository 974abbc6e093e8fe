// A full read of the 66 areas through the MIDI worker against the simulated unit
// on in-process virtual ports, answering at once. Reported per area: the
// editor's side (worker, assembly, parsing) plus the virtual ports and the unit.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "midi/midi_link.hpp"
#include "midi/transfers.hpp"
#include "midi/virtual_ports.hpp"
#include "params/program_image.hpp"
#include "sim/virtual_unit.hpp"

namespace {

using namespace std::chrono_literals;

void BM_full_read(benchmark::State& state) {
    const params::ParamMap map = params::load_param_map();
    auto midi = midi::VirtualMidi::create();
    sim::VirtualUnit unit(midi, map);
    midi::MidiLink link(midi);
    for (;;) {
        auto e = link.recv_event_for(5s);
        if (!e) {
            state.SkipWithError("no connection");
            return;
        }
        if (std::holds_alternative<midi::Connected>(*e)) break;
    }
    const auto requests = midi::read_requests(map);
    size_t missing = 0;
    auto cpu_now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double cpu_start = cpu_now();
    const auto wall_start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        params::ProgramImage image;
        link.post(midi::Read{requests});
        for (;;) {
            auto e = link.recv_event_for(30s);
            if (!e) break;
            if (auto* d = std::get_if<midi::Data>(&*e)) params::merge(image, map, d->address, d->data);
            if (auto* done = std::get_if<midi::ReadDone>(&*e)) {
                missing += done->missing.size();
                break;
            }
        }
    }
    if (missing) state.SkipWithError("areas went missing");
    const double areas = double(state.iterations() * requests.size());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    // Wall time per area includes the hand-offs between threads; CPU time per
    // area is what every thread of the process spent (worker, ports, unit).
    state.counters["wall_us_per_area"] = wall / areas * 1e6;
    state.counters["cpu_us_per_area"] = (cpu_now() - cpu_start) / areas * 1e6;
}
BENCHMARK(BM_full_read)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
