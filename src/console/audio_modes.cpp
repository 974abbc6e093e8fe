// --listdev and --audiotest: the audio side without a window.
#include <algorithm>
#include <thread>

#include "audio/monitor.hpp"
#include "console/console_modes.hpp"
#include "console/mode_end.hpp"
#include "midi/midi_link.hpp"
#include "util/fatal.hpp"

namespace console {

namespace {

using namespace std::chrono_literals;

constexpr auto listing_wait = 1s;
constexpr auto monitor_wait = 1s;
constexpr auto connect_slice = 10s;
constexpr auto silence_time = 500ms;
constexpr auto note_time = 700ms;
constexpr auto release_time = 1500ms;
constexpr auto after_time = 500ms;
// Middle C, velocity 110, channel 1.
const midi::Bytes note_on = {0x90, 0x3C, 0x6E};
const midi::Bytes note_off = {0x80, 0x3C, 0x00};

std::string peaks_text(const audio::Peaks& p) { return "[" + float_text(p.left) + ", " + float_text(p.right) + "]"; }

// Waits at most `thread_wait` for the "jdxi-audio" thread behind `opening` to
// end; a monitor that arrives meanwhile is stopped.
void await_audio_thread(util::Receiver<audio::MonitorOpenResult>& opening) {
    const auto deadline = std::chrono::steady_clock::now() + thread_wait;
    auto left = [&] {
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()), 0ms);
    };
    // Nothing received: the thread has let go of the queue, or time is up.
    while (auto late = opening.recv_for(left()))
        if (auto* monitor = std::get_if<audio::AudioMonitor>(&*late)) monitor->stop(left());
}

}  // namespace

int listdev(ConsoleEnv& env) {
    auto listing = audio::list_outputs(env.audio);
    auto names = listing.recv_for(listing_wait);
    if (names)
        for (const auto& name : *names) *env.out << "output: " << name << "\n";
    auto devices = audio::list_audio_devices(*env.audio);
    *env.out << "JD-Xi input present: " << (audio::find_jdxi_input(devices) ? "true" : "false") << "\n";
    return 0;
}

int audiotest(ConsoleEnv& env) {
    ModeLink link(env.midi);
    for (;;) {
        auto event = link.recv_event_for(connect_slice);
        if (event && std::holds_alternative<midi::Connected>(*event)) break;
        // After NotFound or an Error (no MIDI system, a port that will not
        // open) the worker only retries quietly; this mode does not wait for it.
        if (auto* error = event ? std::get_if<midi::Error>(&*event) : nullptr)
            *env.out << "failed: " << error->text << "\n";
        if (event && (std::holds_alternative<midi::NotFound>(*event) || std::holds_alternative<midi::Error>(*event))) {
            *env.out << "no JD-Xi\n";
            return 1;
        }
    }

    auto opening = audio::open_monitor(env.audio, std::nullopt, 1.0f);
    auto result = opening.recv_for(monitor_wait);
    if (!result) {
        *env.out << "audio thread died\n";
        await_audio_thread(opening);
        return 0;
    }
    if (auto* error = std::get_if<std::string>(&*result)) {
        *env.out << "audio: " << *error << "\n";
        await_audio_thread(opening);
        return 0;
    }
    auto& monitor = std::get<audio::AudioMonitor>(*result);
    *env.out << monitor.status() << "\n";

    monitor.reset_peaks();
    std::this_thread::sleep_for(silence_time);
    *env.out << "silence  peak L/R " << peaks_text(monitor.take_peaks()) << "\n";

    post_or_stop(link, midi::Send{{note_on}, 0});
    monitor.reset_peaks();
    std::this_thread::sleep_for(note_time);
    *env.out << "note on  peak L/R " << peaks_text(monitor.take_peaks()) << "\n";

    post_or_stop(link, midi::Send{{note_off}, 0});
    std::this_thread::sleep_for(release_time);
    monitor.reset_peaks();
    std::this_thread::sleep_for(after_time);
    *env.out << "after    peak L/R " << peaks_text(monitor.take_peaks()) << "\n";
    // Let the audio thread close the streams before the process goes.
    monitor.stop(thread_wait);
    return 0;
}

int run_listdev() {
    auto env = system_env();
    return listdev(env);
}

int run_audiotest() {
    auto env = system_env();
    return audiotest(env);
}

}  // namespace console
