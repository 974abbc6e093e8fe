// Test-only driver for the end-to-end thru test: measures how long a note
// takes from the thru input to the unit's output through the real MIDI worker
// on a JACK server (the simulated unit must be running).
//
// Two JACK clients of its own: "thru-keys" plays notes on its port "out",
// which the worker opens as its thru input; "thru-listen" hears the worker's
// output to the unit ("...:jdxi-out", also connected to the unit, whose own
// output the worker listens to). Both stamp the notes with the server's frame
// clock, so the figure is exact in frames:
//   period: FRAMES frames at RATE Hz
//   note K: N periods (F frames); xruns X        one line per note, or
//   note K: not heard; xruns X
//   excused losses: N (xruns during them: M)
//   thru latency: mean A periods, median M periods, max X periods (Y ms) over
//   N notes; A in the same period, B in the next; worst without an xrun W frames
//   sysex: N of N whole and in order
// While the notes play, the worker sends the unit bursts of DT1 messages (a
// counter in the data byte); the listener checks that they come whole, each
// once and in the order sent, wherever the notes fall between them.
// "xruns X" counts the xrun lines the server logged while note K was on its
// way (its output is in the file named as the only argument; none without).
// A note the listener did not hear is excused when the server missed a cycle
// meanwhile, and left out of the figure; one lost without an xrun fails.
// Exit status 1 with "probe: TEXT" when something is missing or lost.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_link.hpp"
#include "params/sysex.hpp"
#include "server_log.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int notes = 40;
constexpr int burst = 8;  // DT1 messages the worker sends before each note
constexpr uint32_t none = UINT32_MAX;
// Where the bursts write: the first byte of the program's name.
constexpr uint32_t scratch_address = 0x18u << 21;

struct Probe {
    jack_client_t* keys = nullptr;
    jack_client_t* listen = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<int> to_play{-1};            // the note to play next cycle; -1: none
    std::atomic<uint32_t> played_at{none};   // frame time of the cycle that played it
    std::atomic<uint32_t> heard_at{none};    // frame time it was heard
    std::atomic<int> heard_note{-1};
    // SysEx the listener heard: the counter of each whole DT1, -1 for a piece.
    std::array<int, notes * burst + 16> sysex{};
    std::atomic<size_t> sysex_count{0};
};

Probe probe;

int keys_process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(probe.out, frames);
    jack_midi_clear_buffer(buffer);
    const int note = probe.to_play.exchange(-1);
    if (note >= 0) {
        const jack_midi_data_t on[3] = {0x90, jack_midi_data_t(note), 100};
        if (jack_midi_event_write(buffer, 0, on, 3) == 0) probe.played_at = jack_last_frame_time(probe.keys);
    }
    return 0;
}

int listen_process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(probe.in, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        if (event.size > 0 && (event.buffer[0] == 0xF0 || event.buffer[0] < 0x80)) {
            const size_t n = probe.sysex_count.load();
            if (n == probe.sysex.size()) continue;
            const bool whole = event.size == 15 && event.buffer[0] == 0xF0 && event.buffer[14] == 0xF7;
            probe.sysex[n] = whole ? event.buffer[12] : -1;
            probe.sysex_count.store(n + 1);
            continue;
        }
        if (event.size != 3 || event.buffer[0] != 0x90) continue;
        probe.heard_note = event.buffer[1];
        probe.heard_at = jack_last_frame_time(probe.listen) + event.time;
    }
    return 0;
}

int fail(const std::string& text) {
    std::printf("probe: %s\n", text.c_str());
    return 1;
}

jack_client_t* open_client(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

template <class T>
bool await_event(midi::MidiLink& link) {
    for (auto e = link.recv_event_for(10s); e; e = link.recv_event_for(10s))
        if (std::holds_alternative<T>(*e)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string server_log = argc > 1 ? argv[1] : "";
    probe.keys = open_client("thru-keys");
    probe.listen = open_client("thru-listen");
    if (!probe.keys || !probe.listen) return fail("no JACK server");
    probe.out = jack_port_register(probe.keys, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    probe.in = jack_port_register(probe.listen, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!probe.out || !probe.in) return fail("could not register the ports");
    jack_set_process_callback(probe.keys, keys_process, nullptr);
    jack_set_process_callback(probe.listen, listen_process, nullptr);
    if (jack_activate(probe.keys) != 0 || jack_activate(probe.listen) != 0) return fail("could not activate");
    const jack_nframes_t period = jack_get_buffer_size(probe.keys);
    const jack_nframes_t rate = jack_get_sample_rate(probe.keys);
    std::printf("period: %u frames at %u Hz\n", period, rate);

    midi::MidiLink link(midi::system_midi());
    if (!await_event<midi::Connected>(link)) return fail("the worker did not connect to the unit");
    const std::string keys_port = std::string(jack_get_client_name(probe.keys)) + ":out";
    link.post(midi::SetThru{keys_port});
    for (int i = 0; i < 100 && link.thru_port_name() != keys_port; ++i) std::this_thread::sleep_for(20ms);
    if (link.thru_port_name() != keys_port) return fail("thru did not open " + keys_port);

    const char** outputs = jack_get_ports(probe.listen, ":jdxi-out$", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (!outputs || !outputs[0]) return fail("no jdxi-out port");
    const std::string listen_port = std::string(jack_get_client_name(probe.listen)) + ":in";
    const int connected = jack_connect(probe.listen, outputs[0], listen_port.c_str());
    jack_free(outputs);
    if (connected != 0) return fail("could not listen to jdxi-out");

    std::vector<uint32_t> latencies;
    int excused = 0;
    long excused_xruns = 0;
    std::string unexcused;
    std::vector<uint32_t> clean;  // latencies of notes whose window logged no xrun
    int sent_sysex = 0;
    const long xruns_at_start = e2e::xrun_lines(server_log);
    for (int k = 0; k < notes; ++k) {
        const int note = 40 + k;
        midi::Send send;
        for (int i = 0; i < burst; ++i, ++sent_sysex) {
            const uint8_t counter = uint8_t(sent_sysex % 128);
            send.messages.push_back(params::data_set(scratch_address, std::span(&counter, 1)));
        }
        link.post(std::move(send));
        const long xruns_before = e2e::xrun_lines(server_log);
        probe.played_at = none;
        probe.heard_at = none;
        probe.heard_note = -1;
        probe.to_play = note;
        const auto give_up = std::chrono::steady_clock::now() + 2s;
        while ((probe.heard_note != note || probe.played_at == none) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        // The server logs a missed cycle when the next one starts: the window
        // of a note ends a few periods after it was heard.
        std::this_thread::sleep_for(30ms);
        const long xruns = e2e::xrun_lines(server_log) - xruns_before;
        if (probe.heard_note != note) {
            std::printf("note %d: not heard; xruns %ld\n", k + 1, xruns);
            if (xruns > 0) {
                ++excused;
                excused_xruns += xruns;
            } else if (unexcused.empty()) {
                unexcused = "note " + std::to_string(k + 1) + " not heard, and the server logged no xrun meanwhile";
            }
            continue;
        }
        const uint32_t frames = probe.heard_at - probe.played_at;
        latencies.push_back(frames);
        if (xruns == 0) clean.push_back(frames);
        std::printf("note %d: %u periods (%u frames); xruns %ld\n", k + 1, frames / period, frames, xruns);
    }
    // The last burst may still be on its way.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (probe.sysex_count < size_t(sent_sysex) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    link.close(1s);
    jack_client_close(probe.listen);
    jack_client_close(probe.keys);

    std::printf("excused losses: %d (xruns during them: %ld)\n", excused, excused_xruns);
    if (!unexcused.empty()) return fail(unexcused);
    if (latencies.empty()) return fail("no note heard");
    std::sort(latencies.begin(), latencies.end());
    const uint32_t median = latencies[latencies.size() / 2];
    const uint32_t max = latencies.back();
    const auto within = [&](uint32_t periods) {
        return std::count_if(latencies.begin(), latencies.end(), [&](uint32_t f) { return f / period == periods; });
    };
    double sum = 0;
    for (const uint32_t f : latencies) sum += f;
    const uint32_t worst_clean = clean.empty() ? 0 : *std::max_element(clean.begin(), clean.end());
    std::printf("thru latency: mean %.2f periods, median %u periods, max %u periods (%.1f ms) over %zu notes; "
                "%ld in the same period, %ld in the next; worst without an xrun %u frames\n",
                sum / latencies.size() / period, median / period, max / period, 1000.0 * max / rate,
                latencies.size(), within(0), within(1), worst_clean);

    // Every DT1 whole, once, in the order sent: 0, 1, 2, ... (mod 128).
    const size_t heard = probe.sysex_count;
    size_t in_order = 0;
    while (in_order < heard && probe.sysex[in_order] == int(in_order % 128)) ++in_order;
    std::printf("sysex: %zu of %d whole and in order\n", in_order, sent_sysex);
    const long xruns_in_all = e2e::xrun_lines(server_log) - xruns_at_start;
    if ((heard != size_t(sent_sysex) || in_order != heard) && xruns_in_all > 0)
        std::printf("sysex: excused, the server logged %ld xruns meanwhile\n", xruns_in_all);
    else if (heard != size_t(sent_sysex) || in_order != heard)
        return fail("the worker's messages came split, lost or out of order (" + std::to_string(heard) +
                    " heard, the first " + std::to_string(in_order) + " whole and in order)");
    return 0;
}
