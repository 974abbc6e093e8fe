#pragma once
// The sound's owner against the real worker and the simulated unit on virtual
// ports, driven as the editor's frames drive it, for the model's tests.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "midi/virtual_ports.hpp"
#include "model/sound.hpp"
#include "params/programs.hpp"
#include "params/values.hpp"
#include "sim/virtual_unit.hpp"

namespace model_test {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline const params::ParamMap& shared_map() {
    static const params::ParamMap map = params::load_param_map();
    return map;
}

inline const params::Param& param(const char* block, const char* name) {
    const auto* p = params::find_param(shared_map(), block, name);
    if (!p) throw std::runtime_error(std::string("no parameter ") + name);
    return *p;
}

inline params::ProgramImage program_areas(const params::ProgramImage& image) {
    return params::program_snapshot(image, shared_map());
}

inline std::optional<int32_t> value(const params::ProgramImage& image, const char* area, const params::Param& p) {
    return params::read_value(image, area, p);
}

// The worker, the unit and the sound, driven as the editor's frames drive them.
// The hooks see what the sound posts, each event it is handed and each status
// it shows, at the moment they happen (a test's oracle follows them).
struct Rig {
    std::function<void(const midi::MidiCommand&)> on_post;
    std::function<void(const midi::MidiEvent&)> on_event;
    std::function<void(const std::string&)> on_status;

    std::shared_ptr<midi::VirtualMidi> midi = midi::VirtualMidi::create();
    sim::VirtualUnit unit{midi, shared_map()};
    midi::MidiLink link{midi};
    model::Sound sound{std::make_shared<const params::ParamMap>(shared_map()),
                       [this](midi::MidiCommand c) {
                           if (on_post) on_post(c);
                           link.post(std::move(c));
                       },
                       [] { return Clock::now(); }};
    // Every status the sound showed, in order.
    std::vector<std::string> statuses;

    ~Rig() { link.close(2000ms); }

    void handle(const midi::MidiEvent& e) {
        sound.handle(e);
        if (on_event) on_event(e);
        note_status();
    }
    void frame() {
        for (auto& e : link.drain()) handle(e);
        sound.tick();
        note_status();
    }
    void note_status() {
        if (statuses.empty() || statuses.back() != sound.status().text) {
            statuses.push_back(sound.status().text);
            if (on_status) on_status(statuses.back());
        }
    }
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
            frame();
        }
        return true;
    }
    void sleep_frames(std::chrono::milliseconds time) {
        const auto end = Clock::now() + time;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(2ms);
            frame();
        }
    }
    bool connect_and_read() {
        return run_until([&] { return sound.status().text.rfind("Read everything in", 0) == 0; });
    }
    // Until nothing waits on either side: the editor settled, then a marker
    // through the worker's queue (an empty read, after every command before
    // it) and the unit's replies emitted. No data is asked for, so nothing
    // can mend a copy that parted from the unit.
    bool quiet() {
        // What the marker's wait brings (a Sent, say) may arm a read-back:
        // then once more.
        for (int round = 0; round < 10; ++round) {
            if (!run_until([&] { return sound.settled(); }, 60s)) return false;
            if (!through_the_queue()) return false;
            unit.flush();
            midi->flush();
            for (auto& e : link.drain()) handle(e);
            if (sound.settled()) return true;
        }
        return false;
    }
    bool through_the_queue() {
        constexpr uint64_t marker = ~uint64_t{0};
        link.post(midi::Read{{}, marker});
        const auto end = Clock::now() + 60s;
        while (Clock::now() < end) {
            auto e = link.recv_event_for(20ms);
            if (!e) continue;
            if (auto* done = std::get_if<midi::ReadDone>(&*e); done && done->read == marker) return true;
            handle(*e);
        }
        return false;
    }
    std::vector<Bytes> received() const {
        std::vector<Bytes> out;
        for (const auto& r : unit.log()) out.push_back(r.message);
        return out;
    }
    void slow_area(const char* id, std::chrono::milliseconds delay) {
        sim::Faults faults;
        faults.delayed.ids = {id};
        faults.delay = delay;
        unit.set_faults(faults);
    }
    // Connects while the area does not answer; it answers again afterwards.
    bool connect_without(const char* id) {
        sim::Faults faults;
        faults.drop.ids = {id};
        unit.set_faults(faults);
        const bool read = run_until([&] { return sound.status().text.rfind("Read, but", 0) == 0; });
        unit.set_faults({});
        return read;
    }
    void slow_replies(std::chrono::milliseconds delay) {
        sim::Faults faults;
        faults.delayed.all = true;
        faults.delay = delay;
        unit.set_faults(faults);
    }
};

struct TempFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("synthdesk-model-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(Clock::now().time_since_epoch().count()) + ".syx");
    ~TempFile() { std::filesystem::remove(path); }
};

}  // namespace model_test
