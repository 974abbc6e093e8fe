// The floor for the editor's idle figure on JACK: a client with one MIDI
// input and one MIDI output connected to the unit, whose process callback
// only looks at its buffers. Runs until SIGTERM; bench/window_timing.sh
// measures its real-time thread beside the editor's.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {
jack_port_t* in = nullptr;
jack_port_t* out = nullptr;
std::atomic<bool> stop{false};
void on_signal(int) { stop.store(true); }

int process(jack_nframes_t frames, void*) {
    (void)jack_midi_get_event_count(jack_port_get_buffer(in, frames));
    jack_midi_clear_buffer(jack_port_get_buffer(out, frames));
    return 0;
}
}  // namespace

int main() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("bare-jack-client", JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!in || !out || jack_set_process_callback(client, process, nullptr) != 0 || jack_activate(client) != 0) return 1;
    jack_connect(client, "JD-Xi:midi_out", jack_port_name(in));
    jack_connect(client, jack_port_name(out), "JD-Xi:midi_in");
    std::signal(SIGTERM, on_signal);
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    jack_client_close(client);
    return 0;
}
