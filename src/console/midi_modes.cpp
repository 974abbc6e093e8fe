// --selftest, --dump and --send: short scripts over the MIDI worker, the
// parameter map and the program image.
#include <algorithm>
#include <iostream>
#include <thread>

#include "audio/monitor.hpp"
#include "console/console_modes.hpp"
#include "console/mode_end.hpp"
#include "midi/midi_link.hpp"
#include "midi/transfers.hpp"
#include "params/program_image.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "util/fatal.hpp"
#include "util/files.hpp"

namespace console {

namespace {

using namespace std::chrono_literals;

// The self-test writes the analog tone's LFO rate and reads it back.
constexpr const char* lfo_block = "analog";
constexpr const char* lfo_param = "Rate";
constexpr const char* lfo_area = "an";
constexpr int lfo_step = 17;
constexpr auto write_settle = 80ms;
constexpr auto readback_delay = 300ms;
// The worker reports Sent only for batches of at least this many messages.
constexpr size_t sent_report_from = 5;

const char* const name_ids[] = {"prog", "d1c", "d2c", "an", "dc", "dk0", "dk36"};

template <class Event>
bool is(const midi::MidiEvent& e) {
    return std::holds_alternative<Event>(e);
}

// Waits for the first event of kind `Event`, filing Data into the image and
// printing errors on the way. Ends the mode on "no JD-Xi", "timeout" or a lost
// connection (no ReadDone or Sent follows it).
template <class Event>
Event wait_for_event(ConsoleEnv& env, midi::MidiLink& link, const params::ParamMap& map,
                     params::ProgramImage& image) {
    for (;;) {
        auto event = link.recv_event_for(env.event_limit);
        if (!event) {
            *env.out << "timeout\n";
            throw ModeEnd{1};
        }
        if (auto* data = std::get_if<midi::Data>(&*event)) {
            params::merge(image, map, data->address, data->data);
            continue;
        }
        if (auto* error = std::get_if<midi::Error>(&*event)) *env.out << "failed: " << error->text << "\n";
        if (auto* lost = std::get_if<midi::Disconnected>(&*event)) {
            *env.out << "failed: " << lost->text << "\n";
            throw ModeEnd{1};
        }
        if (is<midi::NotFound>(*event)) {
            *env.out << "no JD-Xi\n";
            throw ModeEnd{1};
        }
        if (auto* wanted = std::get_if<Event>(&*event)) return std::move(*wanted);
    }
}

std::vector<midi::ReadRequest> request_for(const params::Area& area) {
    return {midi::ReadRequest{area.label, area.address, uint32_t(area.size)}};
}

int run_diagnostic(ConsoleEnv& env, const std::optional<std::filesystem::path>& file) {
    params::ParamMap map = params::load_param_map();
    ModeLink link(env.midi);
    params::ProgramImage image;

    wait_for_event<midi::Connected>(env, link, map, image);
    post_or_stop(link, midi::Read{midi::read_requests(map)});
    auto done = wait_for_event<midi::ReadDone>(env, link, map, image);
    *env.out << "read " << map.areas.size() << " blocks in " << one_decimal(done.seconds)
             << " s, missing: " << text_list(done.missing) << "\n";

    if (file) {
        params::Bytes bytes;
        for (const auto& area : map.areas) {
            if (!params::is_program_area(area)) continue;
            if (auto message = params::area_data_set(image, map.areas, area.id))
                bytes.insert(bytes.end(), message->begin(), message->end());
        }
        if (auto error = util::write_file_atomic(*file, bytes)) util::fatal("write " + file->string() + ": " + *error);
        *env.out << "wrote " << bytes.size() << " bytes to " << file->string() << "\n";
        return 0;
    }

    for (const char* id : name_ids) {
        std::string padded = id;
        padded.resize(std::max<size_t>(padded.size(), 5), ' ');
        *env.out << "  " << padded << " name " << quoted(params::area_name(image, map, id)) << "\n";
    }

    const params::Param* rate = params::find_param(map, lfo_block, lfo_param);
    if (!rate) util::fatal("LFO rate: the map has no parameter Rate in block analog");
    const params::Area& area = params::area_by_id(map, lfo_area);
    auto old = params::read_value(image, lfo_area, *rate);
    if (!old) util::fatal("LFO rate: the unit never answered for area an");
    int32_t wrote = (*old + lfo_step) % 128;
    uint32_t address = area.address.linear() + uint32_t(rate->o);

    auto write_and_read = [&](int32_t value) {
        uint8_t byte = uint8_t(value);
        post_or_stop(link, midi::Send{{params::data_set(address, std::span(&byte, 1))}, 0});
        std::this_thread::sleep_for(write_settle);
        post_or_stop(link, midi::Read{request_for(area)});
        wait_for_event<midi::ReadDone>(env, link, map, image);
        return params::read_value(image, lfo_area, *rate).value_or(-1);
    };
    int32_t read = write_and_read(wrote);
    int32_t restored = write_and_read(*old);
    *env.out << "analog LFO rate: " << *old << " -> wrote " << wrote << " -> read " << read << " -> restored "
             << restored << "\n";

    auto devices = audio::list_audio_devices(*env.audio);
    *env.out << "audio input present: " << (audio::find_jdxi_input(devices) ? "true" : "false") << "\n";
    return 0;
}

}  // namespace

int selftest(ConsoleEnv& env) {
    try {
        return run_diagnostic(env, std::nullopt);
    } catch (const ModeEnd& end) {
        return end.status;
    }
}

int dump(ConsoleEnv& env, const std::filesystem::path& file) {
    try {
        return run_diagnostic(env, file);
    } catch (const ModeEnd& end) {
        return end.status;
    }
}

int send(ConsoleEnv& env, const std::filesystem::path& file) {
    params::ParamMap map = params::load_param_map();
    auto content = util::read_file(file);
    if (!content.bytes) util::fatal("read " + file.string() + ": " + content.error);

    // Every cut message goes out as it stands, JD-Xi data or not; only the
    // unit's data sets fill the file image.
    std::vector<params::Bytes> cut = params::cut_segments(*content.bytes);
    params::ProgramImage file_image;
    for (const auto& m : cut)
        if (auto set = params::parse_data_set(m)) params::merge(file_image, map, set->address, set->data);
    // The vocal effect is sent again last, so the unit applies it after the blocks.
    const std::vector<params::Bytes> messages = params::messages_after_load(cut, file_image);
    const size_t count = messages.size();

    ModeLink link(env.midi);
    params::ProgramImage readback;
    bool reading_back = false;
    // The worker reports Sent only for five or more messages. A smaller file is
    // verified too: its read-back is queued right behind the Send (the worker
    // runs commands in order) and the first read progress shows the send is done.
    bool announce_on_progress = false;
    auto no_unit = [&] {
        *env.out << "no JD-Xi / timeout\n";
        return 0;
    };
    for (;;) {
        auto event = link.recv_event_for(env.event_limit);
        if (!event || is<midi::NotFound>(*event)) return no_unit();
        if (is<midi::Connected>(*event)) {
            post_or_stop(link, midi::Send{messages, 40});
            if (count < sent_report_from) {
                post_or_stop(link, midi::Read{midi::read_requests(map)});
                reading_back = true;
                announce_on_progress = true;
            }
        } else if (auto* data = std::get_if<midi::Data>(&*event)) {
            if (reading_back) params::merge(readback, map, data->address, data->data);
        } else if (auto* sent = std::get_if<midi::Sent>(&*event)) {
            *env.out << "sent " << sent->count << " messages\n";
            std::this_thread::sleep_for(readback_delay);
            post_or_stop(link, midi::Read{midi::read_requests(map)});
            reading_back = true;
        } else if (is<midi::Progress>(*event)) {
            if (announce_on_progress) {
                *env.out << "sent " << count << " messages\n";
                announce_on_progress = false;
            }
        } else if (auto* error = std::get_if<midi::Error>(&*event)) {
            // A send or read that failed: nothing was sent or verified.
            *env.out << "failed: " << error->text << "\n";
            return 1;
        } else if (auto* lost = std::get_if<midi::Disconnected>(&*event)) {
            *env.out << "failed: " << lost->text << "\n";
            return 1;
        } else if (is<midi::ReadDone>(*event)) {
            if (!reading_back) continue;
            std::vector<std::string> different;
            for (const params::Area* area : params::differing_areas(readback, map, file_image))
                different.push_back(area->id);
            size_t total = file_image.areas.size();
            *env.out << "read back: " << (total - different.size()) << " of " << total
                     << " blocks identical; different: " << text_list(different) << "\n";
            return 0;
        }
    }
}

int run_selftest() {
    auto env = system_env();
    return selftest(env);
}

int run_dump(const std::filesystem::path& file) {
    auto env = system_env();
    return dump(env, file);
}

int run_send(const std::filesystem::path& file) {
    auto env = system_env();
    return send(env, file);
}

ConsoleEnv system_env() {
    ConsoleEnv env;
    env.midi = midi::system_midi();
    env.audio = audio::system_audio();
    std::cout << std::unitbuf;  // every line is out before the next wait
    env.out = &std::cout;
    return env;
}

}  // namespace console
