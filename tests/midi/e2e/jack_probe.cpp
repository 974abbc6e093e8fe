// Test-only driver for the end-to-end test of the JACK port layer.
//
//   jack_probe [SERVER_LOG]
// (the simulated unit must be running on the server) opens the ports the
// program opens, from three clients of the layer as the worker and thru do,
// and reports what a separate JACK client ("observer") sees on the server:
//   ports: NAME ...             our ports while open, sorted
//   sources: NAME ...           what the layer lists as sources
//   reply: DT1 at ADDRESS       the unit's answer to one data request
//   big: sent|rejected          a message too big for the output ring
//   after close: N ports        our ports once every connection is closed
//   excused retries: N (xruns during them: M)
//
//   jack_probe --closing [SERVER_LOG]
// hands an output more than one period can carry and closes it at once, as a
// console mode does after its last message; the observer's MIDI input, the
// output's peer, counts what arrives:
//   closing: delivered N of M messages
//   closed in: MS ms            how long closing the output took
//   excused retries: N (xruns during them: M)
//
// Something the server lost is tried again only when the server logged an
// xrun meanwhile (its output is in the file SERVER_LOG; without one, a loss
// fails). Exit status 1 with "probe: TEXT" when something is missing.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/ports.hpp"
#include "params/sysex.hpp"
#include "server_log.hpp"

namespace {

using namespace std::chrono_literals;

int fail(const std::string& text) {
    std::printf("probe: %s\n", text.c_str());
    return 1;
}

// Ports of clients whose names start with "Synthdesk", as the server lists them.
std::vector<std::string> our_ports(jack_client_t* observer) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(observer, "^Synthdesk", nullptr, 0);
    for (const char** p = ports; p && *p; ++p) names.emplace_back(*p);
    if (ports) jack_free(ports);
    std::sort(names.begin(), names.end());
    return names;
}

void print_list(const char* label, const std::vector<std::string>& names) {
    std::printf("%s:", label);
    for (const auto& n : names) std::printf(" %s", n.c_str());
    std::printf("\n");
}

// What arrives at the observer's MIDI input, counted in its process callback.
struct Arrivals {
    jack_port_t* port = nullptr;
    std::atomic<size_t> messages{0};

    static int process(jack_nframes_t frames, void* user) {
        auto* self = static_cast<Arrivals*>(user);
        void* buffer = jack_port_get_buffer(self->port, frames);
        self->messages.fetch_add(jack_midi_get_event_count(buffer));
        return 0;
    }
};

// Messages of 300 bytes, more than one cycle's port buffer holds at any
// period the dummy server is run with in the tests, the last one a program
// change (as a console mode's last select).
std::vector<std::vector<uint8_t>> closing_messages() {
    constexpr size_t count = 120;
    std::vector<std::vector<uint8_t>> messages;
    for (size_t i = 0; i + 1 < count; ++i) {
        std::vector<uint8_t> sysex(300, uint8_t(i & 0x7F));
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        messages.push_back(std::move(sysex));
    }
    messages.push_back({0xC0, 0x05});
    return messages;
}

int closing(jack_client_t* observer, const std::string& server_log) {
    Arrivals arrivals;
    arrivals.port = jack_port_register(observer, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!arrivals.port || jack_set_process_callback(observer, &Arrivals::process, &arrivals) != 0 ||
        jack_activate(observer) != 0)
        return fail("the observer's input did not open");
    const std::string peer = std::string(jack_get_client_name(observer)) + ":in";

    auto system = midi::system_midi();
    const auto messages = closing_messages();
    int excused = 0;
    long excused_xruns = 0;
    for (int attempt = 1;; ++attempt) {
        auto client = system->create_client("Synthdesk");
        if (!client) return fail("no MIDI client");
        const auto names = client->destination_names();
        const auto at = std::find(names.begin(), names.end(), std::optional<std::string>(peer));
        if (at == names.end()) return fail("the observer's input is not listed");
        auto output = client->open_output(size_t(at - names.begin()), "jdxi-out");
        if (!output.connection) return fail("output: " + output.error);

        const long xruns_before = e2e::xrun_lines(server_log);
        arrivals.messages.store(0);
        for (const auto& m : messages)
            if (!output.connection->send(m)) return fail("a message was refused");
        const auto closing_at = std::chrono::steady_clock::now();
        output.connection.reset();
        const auto closed_in = std::chrono::steady_clock::now() - closing_at;
        // Whatever left before the port went has arrived by the end of that cycle.
        for (auto until = std::chrono::steady_clock::now() + 2s;
             arrivals.messages.load() < messages.size() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        const size_t delivered = arrivals.messages.load();
        const long xruns = e2e::xrun_lines(server_log) - xruns_before;
        if (delivered != messages.size() && xruns > 0 && attempt < 5) {
            ++excused;
            excused_xruns += xruns;
            continue;
        }
        std::printf("closing: delivered %zu of %zu messages\n", delivered, messages.size());
        std::printf("closed in: %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(closed_in).count()));
        break;
    }
    std::printf("excused retries: %d (xruns during them: %ld)\n", excused, excused_xruns);
    jack_client_close(observer);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool closing_check = argc > 1 && std::string(argv[1]) == "--closing";
    const int log_arg = closing_check ? 2 : 1;
    const std::string server_log = argc > log_arg ? argv[log_arg] : "";
    jack_status_t status{};
    jack_client_t* observer = jack_client_open("observer", JackNoStartServer, &status);
    if (!observer) return fail("no JACK server");
    if (closing_check) return closing(observer, server_log);

    auto system = midi::system_midi();
    auto unit_client = system->create_client("Synthdesk");
    auto out_client = system->create_client("Synthdesk");
    auto thru_client = system->create_client("Synthdesk thru");
    if (!unit_client || !out_client || !thru_client) return fail("no MIDI client");

    const auto unit = midi::find_unit(*unit_client);
    const auto out_unit = midi::find_unit(*out_client);
    if (!unit.source || !out_unit.destination) return fail("no JD-Xi ports");

    // Filled by the input callback, read once `received` says the bytes are there.
    std::array<uint8_t, 4096> bytes{};
    std::atomic<size_t> received{0};
    auto input = unit_client->open_input(*unit.source, "jdxi-in", midi::unit_input_filter,
                                         [&](std::span<const uint8_t> chunk) {
                                             size_t at = received.load();
                                             const size_t n = std::min(chunk.size(), bytes.size() - at);
                                             std::copy_n(chunk.begin(), n, bytes.begin() + at);
                                             received.store(at + n);
                                         });
    auto output = out_client->open_output(*out_unit.destination, "jdxi-out");
    // A second output under the same name, as a second connection of the program would ask.
    auto second = thru_client->open_output(*out_unit.destination, "jdxi-out");
    if (!input.connection) return fail("input: " + input.error);
    if (!output.connection) return fail("output: " + output.error);
    if (!second.connection) return fail("second output: " + second.error);

    print_list("ports", our_ports(observer));
    std::vector<std::string> sources;
    for (const auto& name : thru_client->source_names())
        if (name) sources.push_back(*name);
    std::sort(sources.begin(), sources.end());
    print_list("sources", sources);

    // Program Common: 0x18 00 00 00, 0x50 bytes.
    const auto request = params::data_request(params::Address{{0x18, 0x00, 0x00, 0x00}}, 0x50);
    const auto replied = [&] {
        const size_t n = received.load();
        return n > 0 && bytes[n - 1] == 0xF7;
    };
    int excused = 0;
    long excused_xruns = 0;
    for (int attempt = 1; !replied(); ++attempt) {
        const long xruns_before = e2e::xrun_lines(server_log);
        if (!output.connection->send(request)) return fail("request not sent");
        for (auto until = std::chrono::steady_clock::now() + 3s; !replied() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        if (replied()) break;
        const long xruns = e2e::xrun_lines(server_log) - xruns_before;
        if (xruns == 0) return fail("no reply within 3 s, and the server logged no xrun meanwhile");
        if (attempt == 5) return fail("no reply to 5 requests, each during xruns");
        ++excused;
        excused_xruns += xruns;
        // A reply cut short by the lost cycle is not kept.
        received.store(0);
    }
    const auto reply = params::parse_data_set(std::vector<uint8_t>(bytes.begin(), bytes.begin() + received.load()));
    if (!reply) return fail("no DT1 came back");
    std::printf("reply: DT1 at %08X\n", reply->address);

    const std::vector<uint8_t> big(70 * 1024, 0x00);
    std::printf("big: %s\n", second.connection->send(big) ? "sent" : "rejected");

    input.connection.reset();
    output.connection.reset();
    second.connection.reset();
    std::printf("after close: %zu ports\n", our_ports(observer).size());
    std::printf("excused retries: %d (xruns during them: %ld)\n", excused, excused_xruns);
    jack_client_close(observer);
    return 0;
}
