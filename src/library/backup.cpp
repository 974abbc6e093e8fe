#include "library/backup.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "library/program_file.hpp"
#include "midi/transfers.hpp"
#include "params/program_image.hpp"
#include "params/programs.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "util/files.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"

namespace library {

namespace {

using Clock = std::chrono::steady_clock;

using params::programs_per_bank;
constexpr unsigned all_programs = params::bank_count * programs_per_bank;
// A program whose read misses areas is read this many times in all.
constexpr int read_attempts = 2;
// A program whose read something else overtook (another program selected,
// data the backup never asked for) is read this many times in all.
constexpr int overtaken_attempts = 3;

constexpr const char* other_program_text = "another program was selected during its read";
constexpr const char* foreign_data_text = "something else read the unit during its read";

// What a read that missed areas lacked: the areas that never came whole, and
// those whose reply came damaged.
std::string problem_text(const midi::ReadDone& done) {
    if (done.silent) return "no reply at all";
    std::vector<std::string> silent, damaged;
    for (const auto& label : done.missing)
        (std::ranges::find(done.spoiled, label) != done.spoiled.end() ? damaged : silent).push_back(label);
    std::string text;
    if (!silent.empty()) text = "no reply for: " + util::join(silent, ", ");
    if (!damaged.empty()) text += (text.empty() ? "" : "; ") + std::string("damaged reply for: ") + util::join(damaged, ", ");
    return text;
}

}  // namespace

// What one program's reads brought: the Setup area before and after the
// program areas (which program the unit held), and whether anything came that
// no read of the backup asked for.
struct Check {
    uint64_t before = 0, program = 0, after = 0;  // read ids
    params::ProgramImage setup_before, setup_after;
    midi::ReadDone done;  // of all three: what was missing, what was damaged
    bool foreign_data = false;

    // The slot the unit held before and after, when both name the same one.
    std::optional<unsigned> held_slot() const {
        const auto first = params::setup_to_program(setup_before);
        const auto last = params::setup_to_program(setup_after);
        if (!first || !last || *first != *last) return std::nullopt;
        return first->first * programs_per_bank + first->second;
    }
};

struct Backup::State {
    enum class Phase { waiting, settling, reading, over };

    std::shared_ptr<const params::ParamMap> map;
    BackupOptions options;
    Post post;
    Now now;
    std::vector<midi::ReadRequest> requests;  // the program areas, in map order
    midi::ReadRequest setup_request;          // which program the unit holds

    Phase phase = Phase::waiting;
    bool cancelled = false;
    bool selected_any = false;
    size_t position = 0;  // programs finished: results.size()
    int attempt = 0;     // reads of the program that missed areas
    int overtaken = 0;   // reads of the program something else overtook
    Clock::time_point settled_at;
    Clock::time_point started;
    Clock::time_point last_finished;
    uint64_t next_read = backup_read_ids;
    uint64_t outstanding_read = 0;   // the last read posted, its ReadDone not yet here
    params::ProgramImage image;      // the program areas read
    std::optional<Check> check;      // of the reads running for the current program
    std::vector<BackupResult> results;
    size_t kept = 0;

    unsigned index() const { return (options.first + unsigned(position)) % all_programs; }
    std::string code() const { return params::program_label(index() / programs_per_bank, index() % programs_per_bank); }
    bool running() const { return phase == Phase::settling || phase == Phase::reading; }
    bool owns(uint64_t read) const { return read >= backup_read_ids && read < next_read; }

    void select(unsigned slot) {
        const params::BankInfo& bank = params::bank_info(slot / programs_per_bank);
        // Write 0: the select is not one of the editor's counted writes.
        post(midi::Send{{midi::program_select_message(bank.select_lsb, bank.program_offset,
                                                      uint8_t(slot % programs_per_bank))},
                        0, 0});
        selected_any = true;
    }

    void select_current() {
        image = {};
        // From the select on, data nobody of the backup asked for tells of
        // another reader; the check's reads come after the settle.
        check = Check{};
        select(index());
        settled_at = now() + options.settle;
        phase = Phase::settling;
    }

    // The Setup area, the program areas, the Setup area again: the worker
    // carries them out in this order.
    void read() {
        check->before = next_read++;
        check->program = next_read++;
        check->after = outstanding_read = next_read++;
        post(midi::Read{{setup_request}, check->before});
        post(midi::Read{requests, check->program});
        post(midi::Read{{setup_request}, check->after});
        phase = Phase::reading;
    }

    bool current(uint64_t read) const {
        return check && (read == check->before || read == check->program || read == check->after);
    }

    void data(const midi::Data& data) {
        if (data.read == check->before) params::merge(check->setup_before, *map, data.address, data.data);
        if (data.read == check->program) params::merge(image, *map, data.address, data.data);
        if (data.read == check->after) params::merge(check->setup_after, *map, data.address, data.data);
    }

    // One of the program's three reads ended; the last one decides.
    void part_done(const midi::ReadDone& done) {
        midi::ReadDone& all = check->done;
        all.missing.insert(all.missing.end(), done.missing.begin(), done.missing.end());
        all.spoiled.insert(all.spoiled.end(), done.spoiled.begin(), done.spoiled.end());
        all.silent = all.silent || done.silent;
        if (done.read == check->after) read_done();
    }

    void finish_program(BackupResult result) {
        results.push_back(std::move(result));
        position = results.size();
        last_finished = now();
        attempt = overtaken = 0;
        check.reset();
        if (position >= options.count) return end();
        select_current();
    }

    // Whole, and the unit held the slot selected all along: the file. A read
    // that something overtook or that missed areas is made again; after the
    // last attempt the program is reported instead.
    void read_done() {
        const Check& c = *check;
        BackupResult result{code(), params::area_name(image, *map, "prog"), {}, {}};
        if (!c.done.missing.empty()) {
            if (++attempt < read_attempts) return select_current();
            result.problem = problem_text(c.done);
            return finish_program(std::move(result));
        }
        const auto held = c.held_slot();
        if (held != index() || c.foreign_data) {
            if (++overtaken < overtaken_attempts) return select_current();
            result.problem = held != index() ? other_program_text : foreign_data_text;
            return finish_program(std::move(result));
        }
        const auto file = options.folder / util::utf8_path(backup_file_name(result.code, result.name));
        const params::Status saved = params::save_syx(params::program_snapshot(image, *map), *map, file);
        if (saved.kind == params::StatusKind::error) {
            result.problem = saved.text;
        } else {
            result.file = file;
            ++kept;
        }
        finish_program(std::move(result));
    }

    // Every program not finished yet fails with the same reason.
    void fail_rest(const std::string& problem) {
        while (results.size() < options.count) {
            results.push_back({code(), {}, {}, problem});
            position = results.size();
        }
    }

    void end() {
        phase = Phase::over;
        check.reset();
        if (options.restore && selected_any) select(*options.restore % all_programs);
    }
};

Backup::Backup(std::shared_ptr<const params::ParamMap> map, BackupOptions options, Post post, Now now)
    : state_(std::make_unique<State>()) {
    state_->map = std::move(map);
    state_->options = std::move(options);
    state_->post = std::move(post);
    state_->now = std::move(now);
    for (const auto& area : state_->map->areas)
        if (params::is_program_area(area))
            state_->requests.push_back({area.label, area.address, static_cast<uint32_t>(area.size)});
    const auto& setup = params::area_by_id(*state_->map, "setup");
    state_->setup_request = {setup.label, setup.address, static_cast<uint32_t>(setup.size)};
}

Backup::~Backup() = default;

void Backup::start() {
    State& s = *state_;
    if (s.phase != State::Phase::waiting) return;
    s.started = s.last_finished = s.now();
    std::error_code error;
    std::filesystem::create_directories(s.options.folder, error);
    if (error) {
        s.fail_rest("could not create " + util::path_utf8(s.options.folder) + ": " + error.message());
        s.phase = State::Phase::over;
        return;
    }
    if (s.options.count == 0) return s.end();
    s.select_current();
}

void Backup::tick() {
    State& s = *state_;
    if (s.phase == State::Phase::settling && s.now() >= s.settled_at) s.read();
}

bool Backup::handle(const midi::MidiEvent& event) {
    State& s = *state_;
    if (const auto* data = std::get_if<midi::Data>(&event)) {
        // The unit answering a request of someone else: another program may
        // be in its temporary program. (Still the owner's to see.)
        if (data->read == 0 && s.check && s.running()) s.check->foreign_data = true;
        if (!s.owns(data->read)) return false;
        if (s.current(data->read)) s.data(*data);
        return true;
    }
    if (const auto* done = std::get_if<midi::ReadDone>(&event)) {
        if (!s.owns(done->read)) return false;
        if (done->read == s.outstanding_read) s.outstanding_read = 0;
        if (s.current(done->read) && s.phase == State::Phase::reading) s.part_done(*done);
        return true;
    }
    if (std::holds_alternative<midi::Progress>(event)) return s.running() || s.outstanding_read != 0;
    const auto* lost = std::get_if<midi::Disconnected>(&event);
    const auto* error = std::get_if<midi::Error>(&event);
    if ((lost || (error && error->text == midi::not_connected_text)) && s.running()) {
        s.fail_rest(lost ? lost->text : error->text);
        s.phase = State::Phase::over;
        s.check.reset();
        s.outstanding_read = 0;
    }
    return false;
}

void Backup::cancel() {
    State& s = *state_;
    if (s.phase == State::Phase::over) return;
    s.cancelled = true;
    s.end();
}

bool Backup::finished() const { return state_->phase == State::Phase::over; }

bool Backup::cancelled() const { return state_->cancelled; }

BackupProgress Backup::progress() const {
    const State& s = *state_;
    BackupProgress p;
    p.done = s.results.size();
    p.total = s.options.count;
    if (s.running()) p.current = s.code();
    if (p.done > 0 && s.running()) {
        const std::chrono::duration<double> spent = s.last_finished - s.started;
        p.seconds_left = spent.count() / double(p.done) * double(p.total - p.done);
    }
    return p;
}

const std::vector<BackupResult>& Backup::results() const { return state_->results; }

size_t Backup::kept() const { return state_->kept; }

std::filesystem::path backup_folder(const std::filesystem::path& library_folder) {
    return backup_folder(library_folder, util::local_time(std::time(nullptr)));
}

std::filesystem::path backup_folder(const std::filesystem::path& library_folder, const std::tm& local) {
    char name[48];
    std::snprintf(name, sizeof name, "Backup %04d-%02d-%02d %02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    std::filesystem::path folder = library_folder / name;
    std::error_code error;
    for (int n = 2; std::filesystem::exists(folder, error); ++n)
        folder = library_folder / (std::string(name) + " " + std::to_string(n));
    return folder;
}

std::string backup_file_name(std::string_view code, std::string_view name) {
    // After the code, so a leading dot or a device name is harmless.
    const std::string stem = cleaned_file_stem(name);
    return std::string(code) + (stem.empty() ? "" : " " + stem) + ".syx";
}

}  // namespace library
