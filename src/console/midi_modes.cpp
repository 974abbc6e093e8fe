// --selftest, --dump and --send: short scripts over the MIDI worker, the
// parameter map and the program image.
#include <algorithm>
#include <iostream>
#include <thread>

#include "audio/monitor.hpp"
#include "console/console_modes.hpp"
#include "console/mode_end.hpp"
#include <nlohmann/json.hpp>

#include "library/backup_lock.hpp"
#include "library/library.hpp"
#include "midi/midi_link.hpp"
#include "midi/transfers.hpp"
#include "params/program_image.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "util/fatal.hpp"
#include "util/files.hpp"
#include "util/folders.hpp"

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

const char* const name_ids[] = {"prog", "d1c", "d2c", "an", "dc", "dk0", "dk36"};

// Drops from the image the areas that a read left missing: a reply may have
// brought part of one, the rest of it is zeros.
void forget_missing(params::ProgramImage& image, const params::ParamMap& map, const std::vector<std::string>& missing) {
    for (const auto& area : map.areas)
        if (std::ranges::find(missing, area.label) != missing.end()) image.areas.erase(area.id);
}

// The program as .syx, only when every program area arrived whole.
int write_program(ConsoleEnv& env, const params::ParamMap& map, const params::ProgramImage& image,
                  const std::filesystem::path& file) {
    const auto absent = std::ranges::count_if(
        map.areas, [&](const params::Area& area) { return params::is_program_area(area) && !image.get(area.id); });
    if (absent > 0) {
        *env.out << "failed: " << absent << (absent == 1 ? " program block" : " program blocks")
                 << " missing, so nothing was written to " << file.string() << "\n";
        return 1;
    }
    const params::Bytes bytes = params::syx_bytes(image, map);
    if (auto error = util::write_file_atomic(file, bytes)) {
        *env.out << "failed: could not write " << file.string() << ": " << *error << "\n";
        return 1;
    }
    *env.out << "wrote " << bytes.size() << " bytes to " << file.string() << "\n";
    return 0;
}

// While another Synthdesk process backs up the unit, nothing is written to
// it: says so and is true.
bool refused_by_backup(ConsoleEnv& env, const std::string& port) {
    if (!env.backup_lock) return false;
    const auto holder = library::live_backup_lock(*env.backup_lock);
    if (!holder || !library::backs_up(*holder, port)) return false;
    *env.out << "failed: " << library::lock_holder_text(*holder) << "; nothing was sent\n";
    return true;
}

int run_diagnostic(ConsoleEnv& env, const std::optional<std::filesystem::path>& file) {
    params::ParamMap map = params::load_param_map();
    // A file that cannot be written is found before the read, not after it.
    if (file) {
        if (auto error = util::check_writable(*file)) {
            *env.out << "failed: cannot write " << file->string() << ": " << *error << "\n";
            return 1;
        }
    }
    ModeLink link(env.midi);
    params::ProgramImage image;

    const auto unit = wait_for_event<midi::Connected>(env, link, map, image);
    // The self-test writes to the unit: not while another process backs it up.
    if (!file && refused_by_backup(env, unit.name)) return 1;
    post_or_stop(link, midi::Read{midi::read_requests(map)});
    auto done = wait_for_event<midi::ReadDone>(env, link, map, image);
    *env.out << "read " << map.areas.size() << " blocks in " << one_decimal(done.seconds)
             << " s, missing: " << text_list(done.missing) << "\n";
    // Only whole areas count as read from here on.
    forget_missing(image, map, done.missing);

    if (file) return write_program(env, map, image, *file);

    for (const char* id : name_ids) {
        std::string padded = id;
        padded.resize(std::max<size_t>(padded.size(), 5), ' ');
        *env.out << "  " << padded << " name " << quoted(params::area_name(image, map, id)) << "\n";
    }

    const params::Param* rate = params::find_param(map, lfo_block, lfo_param);
    if (!rate) util::fatal("LFO rate: the map has no parameter Rate in block analog");
    const params::Area& area = params::area_by_id(map, lfo_area);
    const auto old = params::read_value(image, lfo_area, *rate);
    if (!old) {
        *env.out << "failed: " << area.label << " did not come back whole, so its LFO rate was not written\n";
        return 1;
    }
    const int32_t wrote = (*old + lfo_step) % 128;
    const uint32_t address = area.address.linear() + uint32_t(rate->o);

    // The value the unit holds after the write, as read back: nothing when
    // the area did not come back whole (what the image held before is not
    // taken for an answer).
    auto write_and_read = [&](int32_t value) -> std::optional<int32_t> {
        uint8_t byte = uint8_t(value);
        post_or_stop(link, midi::Send{{params::data_set(address, std::span(&byte, 1))}, 0});
        std::this_thread::sleep_for(write_settle);
        image.areas.erase(lfo_area);
        post_or_stop(link, midi::Read{{request_for(area)}});
        const auto done = wait_for_event<midi::ReadDone>(env, link, map, image);
        forget_missing(image, map, done.missing);
        return params::read_value(image, lfo_area, *rate);
    };
    const auto value_text = [](std::optional<int32_t> value) {
        return value ? std::to_string(*value) : std::string("(no reply)");
    };
    const auto read = write_and_read(wrote);
    const auto restored = write_and_read(*old);
    *env.out << "analog LFO rate: " << *old << " -> wrote " << wrote << " -> read " << value_text(read)
             << " -> restored " << value_text(restored) << "\n";
    // What did not hold, or cannot be told.
    std::vector<std::string> failures;
    if (!read)
        failures.push_back(area.label + " did not come back after the write");
    else if (*read != wrote)
        failures.push_back("the write did not hold: the unit holds " + std::to_string(*read) + " after " +
                           std::to_string(wrote) + " was written");
    if (!restored)
        failures.push_back(area.label + " did not come back after the restore, so the LFO rate may not be " +
                           std::to_string(*old) + " again");
    else if (*restored != *old)
        failures.push_back("the restore did not hold: the unit holds " + std::to_string(*restored) + ", it held " +
                           std::to_string(*old) + " before");
    for (const auto& failure : failures) *env.out << "failed: " << failure << "\n";

    auto devices = audio::list_audio_devices(*env.audio);
    *env.out << "audio input present: " << (audio::find_jdxi_input(devices) ? "true" : "false") << "\n";
    return failures.empty() ? 0 : 1;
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
    auto content = util::read_regular_file(file, params::largest_program_file);
    if (!content.bytes) {
        *env.out << "failed: could not read " << file.string() << ": " << content.error << "\n";
        return 1;
    }
    // Only the file's program data sets go out, built afresh; what was left
    // out is named after the count of what was sent.
    const params::ProgramData program = params::program_data(*content.bytes, map);
    const std::string note = params::left_out_text(program);
    const std::string left_out = note.empty() ? "" : " " + note;
    if (program.sets.empty()) {
        *env.out << "failed: " << file.string() << " has no JD-Xi program data" << left_out << "\n";
        return 1;
    }
    params::ProgramImage file_image;
    for (const auto& set : program.sets) params::merge(file_image, map, set.address, set.data);
    // The vocal effect is sent again last, so the unit applies it after the blocks.
    const std::vector<params::Bytes> messages = params::messages_after_load(program.messages, file_image);
    // The read-back asks for the file's areas only: they are what it checks.
    midi::Read read_back;
    for (const auto& area : map.areas)
        if (file_image.get(area.id)) read_back.requests.push_back(request_for(area));

    ModeLink link(env.midi);
    params::ProgramImage readback;
    bool reading_back = false;
    auto give_up = [&](const char* why) {
        *env.out << why << "\n";
        return 1;
    };
    auto announce = [&](size_t sent) { *env.out << "sent " << sent << " messages" << left_out << "\n"; };
    for (;;) {
        auto event = link.recv_event_for(env.event_limit);
        if (!event) return give_up("timeout");
        if (is<midi::NotFound>(*event)) return give_up("no JD-Xi");
        if (const auto* unit = std::get_if<midi::Connected>(&*event)) {
            if (refused_by_backup(env, unit->name)) return 1;
            // Numbered, so the worker says when it is done, however short.
            post_or_stop(link, midi::Send{messages, 40, 1});
        } else if (auto* data = std::get_if<midi::Data>(&*event)) {
            if (reading_back) params::merge(readback, map, data->address, data->data);
        } else if (auto* sent = std::get_if<midi::Sent>(&*event)) {
            announce(sent->count);
            std::this_thread::sleep_for(readback_delay);
            post_or_stop(link, read_back);
            reading_back = true;
        } else if (auto* error = std::get_if<midi::Error>(&*event)) {
            // A send or read that failed: nothing was sent or verified.
            *env.out << "failed: " << error->text << "\n";
            return 1;
        } else if (auto* lost = std::get_if<midi::Disconnected>(&*event)) {
            *env.out << "failed: " << lost->text << "\n";
            return 1;
        } else if (auto* done = std::get_if<midi::ReadDone>(&*event)) {
            if (!reading_back) continue;
            forget_missing(readback, map, done->missing);
            std::vector<std::string> different;
            for (const params::Area* area : params::differing_areas(readback, map, file_image))
                different.push_back(area->id);
            size_t total = file_image.areas.size();
            *env.out << "read back: " << (total - different.size()) << " of " << total
                     << " blocks identical; different: " << text_list(different) << "\n";
            return different.empty() ? 0 : 1;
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

namespace {

// The library the window uses: the folder chosen in its settings, else the
// default one. A settings file that cannot be read counts as none chosen.
std::optional<std::filesystem::path> window_library_folder() {
    if (const auto config = util::app_folder(util::Folder::config)) {
        const auto file = util::read_file(*config / "settings.json");
        if (file.bytes) {
            const auto settings = nlohmann::json::parse(file.bytes->begin(), file.bytes->end(), nullptr, false);
            if (settings.is_object() && settings.contains("library_dir") && settings["library_dir"].is_string()) {
                const auto& chosen = settings["library_dir"].get_ref<const std::string&>();
                if (!chosen.empty()) return util::utf8_path(chosen);
            }
        }
    }
    return library::default_folder();
}

}  // namespace

ConsoleEnv system_env() {
    ConsoleEnv env;
    env.midi = midi::system_midi();
    env.audio = audio::system_audio();
    env.backup_lock = library::backup_lock_file();
    env.library_folder = window_library_folder();
    std::cout << std::unitbuf;  // every line is out before the next wait
    env.out = &std::cout;
    return env;
}

}  // namespace console
