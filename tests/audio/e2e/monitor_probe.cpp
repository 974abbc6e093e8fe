// Test-only driver for the end-to-end audio test: opens the monitor on the
// system's audio (input only, or with the output named on the command line),
// plays one note on the unit over MIDI and prints the peak levels:
//   input: NAME RATE CHANNELS        the JD-Xi input found in the device list
//   status: TEXT                     the running monitor's status text
//   silence L R / note L R / after L R
//   stopped                          the streams were dropped
// Exit status 1 with "audio: TEXT" or "midi: TEXT" when something is missing.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "audio/monitor.hpp"
#include "midi/ports.hpp"

namespace {

using namespace std::chrono_literals;

int fail(const char* what, const std::string& text) {
    std::printf("%s: %s\n", what, text.c_str());
    return 1;
}

void print_peaks(const char* label, audio::AudioMonitor& monitor, std::chrono::milliseconds window) {
    monitor.reset_peaks();
    std::this_thread::sleep_for(window);
    const audio::Peaks p = monitor.take_peaks();
    std::printf("%s %g %g\n", label, static_cast<double>(p.left), static_cast<double>(p.right));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::string> output = argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt;
    auto system = audio::system_audio();

    const auto input = audio::find_jdxi_input(audio::list_audio_devices(*system));
    if (!input) return fail("audio", "no JD-Xi input listed");
    std::printf("input: %s %g %u\n", input->name.c_str(), input->sample_rate, input->input_channels);

    auto opening = audio::open_monitor(system, output, 1.0f);
    auto result = opening.recv_for(5s);
    if (!result) return fail("audio", "no result from the audio thread");
    if (auto* error = std::get_if<std::string>(&*result)) return fail("audio", *error);
    auto& monitor = std::get<audio::AudioMonitor>(*result);
    std::printf("status: %s\n", monitor.status().c_str());
    std::fflush(stdout);

    auto midi = midi::system_midi()->create_client("Synthdesk probe");
    if (!midi) return fail("midi", "no MIDI client");
    const auto unit = midi::find_unit(*midi);
    if (!unit.destination) return fail("midi", "no JD-Xi MIDI input");
    auto out = midi->open_output(*unit.destination, "jdxi-out");
    if (!out.connection) return fail("midi", out.error);

    print_peaks("silence", monitor, 500ms);
    const uint8_t note_on[] = {0x90, 0x3C, 0x6E};
    const uint8_t note_off[] = {0x80, 0x3C, 0x00};
    if (!out.connection->send(note_on)) return fail("midi", "note on not sent");
    print_peaks("note", monitor, 700ms);
    if (!out.connection->send(note_off)) return fail("midi", "note off not sent");
    std::this_thread::sleep_for(300ms);
    print_peaks("after", monitor, 500ms);

    if (!monitor.stop(5s)) return fail("audio", "the streams were not dropped");
    std::printf("stopped\n");
    return 0;
}
