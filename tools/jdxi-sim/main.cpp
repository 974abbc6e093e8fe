// jdxi-sim: the simulated JD-Xi as a JACK client named "JD-Xi". MIDI that
// arrives on midi_in is handed to the unit model on the main thread through a
// lock-free ring; the model's replies go back through a second ring and leave on
// midi_out. audio_out_1/2 play a sine tone while a note is held.
//
// The process callback never allocates, waits on a lock or prints: it only moves
// bytes between the rings and the port buffers and renders the tone.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <numbers>

#include "library/backup.hpp"
#include "options.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "sim/jack_event_ring.hpp"
#include "sim/unit_model.hpp"
#include "util/crash_report.hpp"
#include "util/files.hpp"

namespace {

using jdxi_sim::Options;

constexpr const char* client_name = "JD-Xi";
// A power of two, as JACK's ring buffer uses. One byte always stays free, so a ring holds at most
// 65535 bytes, size prefixes included.
constexpr size_t ring_bytes = 1 << 16;
constexpr double tone_hz = 440.0;
constexpr float tone_level = 0.5f;
// The longest sleep of the serve loop. It also bounds how long a reply that found the ring full
// waits for its next try.
constexpr auto idle_wait = std::chrono::milliseconds(20);

// What the main thread, the JACK callbacks and the signal handler have in common. Each ring has
// one writer and one reader, which is what lets it work without a lock: process writes incoming
// and reads outgoing, serve does the reverse.
struct Shared {
    jack_client_t* client = nullptr;
    jack_port_t* midi_in = nullptr;
    jack_port_t* midi_out = nullptr;
    jack_port_t* audio_out[2] = {nullptr, nullptr};
    jack_ringbuffer_t* incoming = nullptr;
    jack_ringbuffer_t* outgoing = nullptr;  // uint32 size, then the bytes
    // Posted by process, on_signal and on_shutdown to end the wait in serve. A post carries no
    // meaning of its own: serve looks at the flags and rings after each wait, so spare posts only
    // cost a round.
    sem_t wake;
    std::atomic<bool> note_held{false};
    std::atomic<bool> server_gone{false};
    double phase = 0.0;  // process thread only
    // Radians per sample, set in open_client before the client is activated and only read
    // afterwards.
    double phase_step = 0.0;
};

// Global because a signal handler gets no user pointer through which it could reach this.
Shared shared;
// volatile sig_atomic_t is a type that a signal handler may write while the main thread reads it.
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t dump_requested = 0;

// Does only what a signal handler may do: set a flag and call sem_post, which is
// async-signal-safe. The writing and the shutdown happen later on the main thread. The semaphore
// must be initialised before this is installed.
void on_signal(int signal) {
    if (signal == SIGUSR1) {
        dump_requested = 1;
    } else {
        stop_requested = 1;
    }
    sem_post(&shared.wake);
}

// Counts on sim::Clock, so that serve can turn the number back into a time_point of that clock.
int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sim::Clock::now().time_since_epoch()).count();
}

// Runs on JACK's realtime thread once per period. A return value other than 0 would make JACK drop
// the client.
int process(jack_nframes_t frames, void*) {
    // MIDI in: every event into the ring, stamped with its arrival.
    void* in = jack_port_get_buffer(shared.midi_in, frames);
    uint32_t count = jack_midi_get_event_count(in);
    // One stamp serves all events of the period; their frame offsets within it are not used.
    int64_t now = steady_ns();
    bool received = false;
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0) continue;
        // When the ring does not take an event, the rest of this period's events are left out as
        // well; those already written still wake the main thread.
        if (!sim::write_event(shared.incoming, now, std::span(event.buffer, event.size))) break;
        received = true;
    }
    if (received) sem_post(&shared.wake);

    // MIDI out: as many waiting messages as fit into this period.
    void* out = jack_port_get_buffer(shared.midi_out, frames);
    // JACK requires this in every period before events are reserved, even when there is nothing to
    // send.
    jack_midi_clear_buffer(out);
    for (;;) {
        uint32_t size = 0;
        size_t waiting = jack_ringbuffer_read_space(shared.outgoing);
        if (waiting < sizeof size) break;
        // Only peeks, so a message that cannot go out now keeps its size prefix and is met whole
        // in the next period.
        jack_ringbuffer_peek(shared.outgoing, reinterpret_cast<char*>(&size), sizeof size);
        // The size can be visible before its body, as queue_reply writes them separately. A size
        // of 10 therefore needs 14 waiting bytes before the message is taken.
        if (waiting < sizeof size + size || jack_midi_max_event_size(out) < size) break;
        // All events get frame 0. JACK wants event times that never decrease, and equal ones keep
        // the order of the ring.
        jack_midi_data_t* slot = jack_midi_event_reserve(out, 0, size);
        if (!slot) break;
        jack_ringbuffer_read_advance(shared.outgoing, sizeof size);
        jack_ringbuffer_read(shared.outgoing, reinterpret_cast<char*>(slot), size);
    }

    // Audio: the tone while a note is held.
    auto* left = static_cast<float*>(jack_port_get_buffer(shared.audio_out[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(shared.audio_out[1], frames));
    // Relaxed is enough, since no other data is published along with the flag.
    if (shared.note_held.load(std::memory_order_relaxed)) {
        for (jack_nframes_t i = 0; i < frames; ++i) {
            float sample = tone_level * static_cast<float>(std::sin(shared.phase));
            left[i] = right[i] = sample;
            shared.phase += shared.phase_step;
            // Keeps the phase small, so that it does not lose precision during a long note. One
            // subtraction suffices because a step is far below a full turn: at 48000 Hz it is
            // about 0.0576, or some 109 samples per turn.
            if (shared.phase >= 2 * std::numbers::pi) shared.phase -= 2 * std::numbers::pi;
        }
    } else {
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
        // The next note then begins at sin(0) = 0 instead of somewhere within the wave.
        shared.phase = 0.0;
    }
    return 0;
}

// JACK calls this when the server ends or drops the client. It only leaves a flag and wakes serve,
// which reports the loss and returns.
void on_shutdown(void*) {
    shared.server_gone = true;
    sem_post(&shared.wake);
}

// Nanoseconds become milliseconds with three decimals: 1234567890 is written as 1234.568. The
// flush after each line lets the log be followed while the simulator runs.
void write_log_line(std::FILE* log, int64_t at_ns, const sim::Bytes& message) {
    std::fprintf(log, "%.3f", static_cast<double>(at_ns) / 1e6);
    for (uint8_t b : message) std::fprintf(log, " %02X", b);
    std::fputc('\n', log);
    std::fflush(log);
}

// A failed write is only reported; it neither stops the simulator nor changes its exit status.
void dump_memory(const sim::UnitModel& unit, const std::string& path) {
    if (auto error = util::write_file_atomic(path, params::syx_bytes(unit.memory(), unit.map())))
        std::fprintf(stderr, "jdxi-sim: could not write %s: %s\n", path.c_str(), error->c_str());
}

// The user programs as a backup of them would hold them: one file per program,
// named as the backup names it.
int write_programs(const sim::UnitModel& unit, const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that exists already is not an error here.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "jdxi-sim: could not create %s: %s\n", folder.string().c_str(), error.message().c_str());
        return 1;
    }
    for (unsigned bank = sim::first_user_bank; bank < sim::bank_count; ++bank) {
        for (unsigned program = 0; program < sim::bank_programs; ++program) {
            const params::ProgramImage image = unit.stored_program(bank, program);
            // The backup's file name starts with the program code, so bank and program are first
            // converted to the select numbers from which program_code makes it.
            const sim::ProgramSelect select = sim::program_select(bank, program);
            const std::string name = params::area_name(image, unit.map(), "prog");
            const auto path =
                folder / util::utf8_path(library::backup_file_name(sim::program_code(select.bank_lsb, select.program), name));
            // The first failure ends the run with status 1; the files written before it remain.
            if (auto failed = util::write_file_atomic(path, params::syx_bytes(image, unit.map()))) {
                std::fprintf(stderr, "jdxi-sim: could not write %s: %s\n", path.string().c_str(), failed->c_str());
                return 1;
            }
        }
    }
    return 0;
}

// Puts one message into the outgoing ring, in events of at most `chunk` bytes.
// False when the ring has no room for all of it now.
bool queue_reply(const sim::Bytes& message, size_t chunk) {
    // A chunk of 0 means no splitting. Otherwise the count of pieces is rounded up: 300 bytes in
    // chunks of 128 make (300 + 127) / 128 = 3 pieces, which need 300 + 3 * 4 = 312 bytes.
    size_t step = chunk == 0 ? message.size() : chunk;
    size_t pieces = (message.size() + step - 1) / step;
    // Room for the whole message is checked before the first write, so a refused message leaves
    // nothing behind and can be tried again. Only this thread writes here, so the room cannot
    // shrink in between.
    if (jack_ringbuffer_write_space(shared.outgoing) < message.size() + pieces * sizeof(uint32_t)) return false;
    for (size_t from = 0; from < message.size(); from += step) {
        uint32_t n = static_cast<uint32_t>(std::min(step, message.size() - from));
        jack_ringbuffer_write(shared.outgoing, reinterpret_cast<const char*>(&n), sizeof n);
        jack_ringbuffer_write(shared.outgoing, reinterpret_cast<const char*>(message.data() + from), n);
    }
    return true;
}

// Whether a client of our name runs on the server (JACK reports a refused exact
// name as a plain server error).
bool name_taken() {
    jack_status_t status{};
    // Opened under another name, so that it does not collide with the one being looked for. If
    // even this fails, the answer is false and the caller goes on to its other explanations.
    jack_client_t* probe = jack_client_open("jdxi-sim-probe", JackNoStartServer, &status);
    if (!probe) return false;
    char* uuid = jack_get_uuid_for_client_name(probe, client_name);
    bool taken = uuid != nullptr;
    if (uuid) jack_free(uuid);
    jack_client_close(probe);
    return taken;
}

int open_client() {
    jack_status_t status{};
    // Without the exact name JACK would quietly give a second instance a changed one.
    shared.client = jack_client_open(client_name, static_cast<jack_options_t>(JackUseExactName | JackNoStartServer),
                                     &status);
    if (!shared.client) {
        // Asked before JackServerFailed, because a refused name can carry that bit too and would
        // then be reported as a missing server.
        if ((status & JackNameNotUnique) || name_taken()) {
            std::fprintf(stderr, "jdxi-sim: the JACK client name \"%s\" is taken (is another jdxi-sim running?)\n",
                         client_name);
        } else if (status & JackServerFailed) {
            std::fprintf(stderr, "jdxi-sim: no JACK server is running (JACK_DEFAULT_SERVER=%s)\n",
                         std::getenv("JACK_DEFAULT_SERVER") ? std::getenv("JACK_DEFAULT_SERVER") : "default");
        } else {
            std::fprintf(stderr, "jdxi-sim: could not open a JACK client (status 0x%x)\n", status);
        }
        return 1;
    }
    shared.midi_in = jack_port_register(shared.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    shared.midi_out = jack_port_register(shared.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    shared.audio_out[0] = jack_port_register(shared.client, "audio_out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    shared.audio_out[1] = jack_port_register(shared.client, "audio_out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The client stays open on this path and the next; main closes it, as shared.client is set.
    if (!shared.midi_in || !shared.midi_out || !shared.audio_out[0] || !shared.audio_out[1]) {
        std::fprintf(stderr, "jdxi-sim: could not register the ports\n");
        return 1;
    }
    shared.phase_step = 2 * std::numbers::pi * tone_hz / jack_get_sample_rate(shared.client);
    // Callbacks have to be set before jack_activate, and process may run as soon as that is
    // called. By then the ports, rings, semaphore and phase step must all be in place.
    jack_set_process_callback(shared.client, process, nullptr);
    jack_on_shutdown(shared.client, on_shutdown, nullptr);
    if (jack_activate(shared.client) != 0) {
        std::fprintf(stderr, "jdxi-sim: could not activate the JACK client\n");
        return 1;
    }
    return 0;
}

// The unit's side: takes what arrived, answers, and hands replies to the
// process callback when they are due. Returns the exit status.
int serve(sim::UnitModel& unit, const Options& options, std::FILE* log) {
    // Lives outside the loop because a message can be spread over several MIDI events, as --chunk
    // does with the replies.
    sim::MessageStream stream;
    // Ordered by due time, so the first entry is always the next to send. Replies with the same
    // time keep the order in which they were added.
    std::multimap<sim::Clock::time_point, sim::Bytes> due;
    std::vector<uint8_t> event;
    std::vector<sim::Bytes> messages;
    while (!stop_requested && !shared.server_gone) {
        // Sleeps until the next reply is due, but no longer than idle_wait: with a reply due in 5
        // ms the wait ends after 5 ms, not 20.
        auto deadline = sim::Clock::now() + idle_wait;
        if (!due.empty()) deadline = std::min(deadline, due.begin()->first);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        timespec until{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // The deadline is absolute, so going back to waiting after a signal does not lengthen it.
        // The conversion above relies on sim::Clock counting the same time as CLOCK_MONOTONIC.
        while (sem_clockwait(&shared.wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
            if (stop_requested) break;
        }

        // A record whose body is not all there yet waits for the next round.
        while (auto at_ns = sim::read_event(shared.incoming, event)) {
            messages.clear();
            stream.feed(event, messages);
            sim::Clock::time_point at{std::chrono::nanoseconds(*at_ns)};
            for (const auto& message : messages) {
                if (log) write_log_line(log, *at_ns, message);
                // The delay counts from the arrival of the message, so time spent waiting for this
                // thread is not added to it.
                for (auto& reply : unit.handle(message, at)) due.emplace(at + reply.delay, std::move(reply.message));
            }
        }
        shared.note_held = unit.note_held();

        // Taken after the messages were handled, so a reply without delay leaves in the same
        // round.
        auto now = sim::Clock::now();
        while (!due.empty() && due.begin()->first <= now) {
            // With no room in the ring the reply stays first in line, and those behind it wait
            // too, which keeps their order.
            if (!queue_reply(due.begin()->second, unit.faults().chunk_bytes)) break;
            due.erase(due.begin());
        }

        if (dump_requested) {
            // Cleared before the write, so a signal that comes during it leads to another dump.
            dump_requested = 0;
            if (options.dump_path) dump_memory(unit, *options.dump_path);
        }
    }
    if (shared.server_gone) {
        std::fprintf(stderr, "jdxi-sim: the JACK server went away\n");
        return 1;
    }
    return 0;
}

}  // namespace

// Exit status: 2 for a bad command line, 1 when a file, the folder or JACK fails, 0 otherwise.
int main(int argc, char** argv) {
    util::report_crashes("jdxi-sim");
    params::ParamMap map = params::load_param_map();
    auto parsed = jdxi_sim::parse_options(argc, argv, map);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "jdxi-sim: %s\n%s", error->c_str(), jdxi_sim::usage);
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::fputs(jdxi_sim::usage, stdout);
        return 0;
    }

    std::FILE* log = nullptr;
    if (options.log_path) {
        log = std::fopen(options.log_path->c_str(), "a");
        if (!log) {
            std::fprintf(stderr, "jdxi-sim: could not open %s: %s\n", options.log_path->c_str(), std::strerror(errno));
            return 1;
        }
    }

    sim::UnitModel unit(map);
    // Leaves before the faults, the chosen program and JACK come into play, so the files show the
    // programs the model starts with.
    if (options.programs_path) return write_programs(unit, *options.programs_path);
    unit.set_faults(options.faults);
    if (options.program) unit.load_program(options.program->bank_lsb, options.program->number);

    // The semaphore and rings come before the signal handlers and the client, since both use them
    // as soon as they are active.
    sem_init(&shared.wake, 0, 0);
    shared.incoming = jack_ringbuffer_create(ring_bytes);
    shared.outgoing = jack_ringbuffer_create(ring_bytes);
    // Locks the ring's memory, so that the process callback does not hit a page fault there.
    jack_ringbuffer_mlock(shared.incoming);
    jack_ringbuffer_mlock(shared.outgoing);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGUSR1}) sigaction(signal, &action, nullptr);

    int status = open_client();
    // Remembered apart from the status, because serve can fail after the unit has taken in data;
    // the dump at exit is still written then.
    bool served = status == 0;
    if (served) {
        std::printf("jdxi-sim: running as JACK client \"%s\"\n", jack_get_client_name(shared.client));
        std::fflush(stdout);
        status = serve(unit, options, log);
    }
    if (shared.client) {
        // After a lost server there is nothing to deactivate, but the client handle still has to
        // be closed. The rings are freed only after that, when process can no longer run.
        if (!shared.server_gone) jack_deactivate(shared.client);
        jack_client_close(shared.client);
    }
    if (options.dump_path && served) dump_memory(unit, *options.dump_path);
    if (log) std::fclose(log);
    jack_ringbuffer_free(shared.incoming);
    jack_ringbuffer_free(shared.outgoing);
    return status;
}
