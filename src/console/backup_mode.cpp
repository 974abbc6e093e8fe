// --backup: every user program of the unit into a folder, one .syx file each,
// through the same backup the editor runs.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <system_error>

#include "console/console_modes.hpp"
#include "console/mode_end.hpp"
#include "library/backup.hpp"
#include "library/backup_lock.hpp"
#include "library/library.hpp"
#include "midi/transfers.hpp"
#include "params/programs.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks at the clock while no event comes (the settle
// after each select is timed by it).
constexpr std::chrono::milliseconds poll{5};
// Failed programs named in the summary before the rest is counted.
constexpr size_t named_failures = 8;
// Read id of the empty read that follows the last command.
constexpr uint64_t after_last_command = 1;

std::string result_line(const library::BackupResult& result) {
    if (result.problem.empty()) return result.code + " " + quoted(result.name) + " saved";
    return result.code + " failed: " + result.problem;
}

// `total`: the programs the backup was to read; fewer have results when it
// stopped early.
std::string summary(const library::Backup& backup, size_t total, const std::filesystem::path& folder) {
    const auto& results = backup.results();
    std::string text =
        "Backed up " + std::to_string(backup.kept()) + " of " + std::to_string(total) + " programs to " + folder.string();
    std::vector<std::string> failed;
    for (const auto& r : results)
        if (!r.problem.empty()) failed.push_back(r.code);
    if (!failed.empty()) {
        text += "; failed: ";
        text += util::join({failed.begin(), failed.begin() + std::ptrdiff_t(std::min(failed.size(), named_failures))}, ", ");
        if (failed.size() > named_failures) text += " and " + std::to_string(failed.size() - named_failures) + " more";
    }
    if (results.size() < total) {
        text += "; stopped";
        if (!results.empty()) text += " after " + results.back().code;
        text += ", " + std::to_string(total - results.size()) + " not read";
    }
    return text + ".";
}

// A backup that stopped early says so in its folder, beside what it kept.
void mark_incomplete(ConsoleEnv& env, const std::filesystem::path& folder, const std::string& summary_line) {
    const std::string text = "This backup stopped before its end.\n" + summary_line + "\n";
    if (auto error = util::write_file_atomic(folder / backup_incomplete_file, {text.begin(), text.end()}))
        *env.out << "failed: could not mark " << folder.string() << " incomplete: " << *error << "\n";
}

// Whether the folder holds a backup already: program files, or the mark of
// one that stopped early.
bool holds_backup(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename();
        std::string extension = name.extension().string();
        std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (name == backup_incomplete_file || extension == ".syx") return true;
    }
    return false;
}

// The temporary program into the library's Recent (when those bytes are new
// to it), said in one line; a program not read whole, or a library that
// cannot take it, ends the mode before anything of the unit changes.
void keep_temporary_program(ConsoleEnv& env, const std::shared_ptr<const params::ParamMap>& map,
                            const params::ProgramImage& unit_now, const std::vector<std::string>& missing,
                            std::optional<unsigned> selected) {
    std::vector<std::string> program_missing;
    for (const auto& area : map->areas)
        if (params::is_program_area(area) && std::ranges::find(missing, area.label) != missing.end())
            program_missing.push_back(area.label);
    if (!program_missing.empty()) {
        *env.out << "failed: the temporary program was not read whole (missing: " << util::join(program_missing, ", ")
                 << "), so it cannot be kept before the backup replaces it; nothing was selected\n";
        throw ModeEnd{1};
    }
    std::string error;
    auto library = library::Library::open(map, *env.library_folder, error);
    const std::string code =
        selected ? params::program_label(*selected / 64, *selected % 64) : std::string("JD-Xi");
    library::Library::Added added;
    if (library) added = library->keep_recent(unit_now, library::unit_source(code));
    else added.error = error;
    if (!added.error.empty() || !added.entry) {
        *env.out << "failed: the temporary program could not be kept in the library ("
                 << (added.error.empty() ? "no entry" : added.error) << "); nothing was selected\n";
        throw ModeEnd{1};
    }
    const auto& entry = *added.entry;
    const auto where = entry.paths.empty() ? std::string() : util::path_utf8(entry.paths.front());
    if (added.added)
        *env.out << "the temporary program " << quoted(entry.name) << " is kept in the library as " << where << "\n";
    else
        *env.out << "the temporary program " << quoted(entry.name) << " is in the library already, as " << where
                 << "\n";
}

std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Ctrl+C or SIGTERM: the backup stops after the program it is reading; a
// second one ends the process at once.
void request_stop(int signal) {
    stop_requested.store(true);
    std::signal(signal, SIG_DFL);
}

int run_backup_mode(ConsoleEnv& env, const std::filesystem::path& folder) {
    const auto map = std::make_shared<const params::ParamMap>(params::load_param_map());
    ModeLink link(env.midi);

    // The program selected now is selected again at the end.
    params::ProgramImage setup;
    const auto unit = wait_for_event<midi::Connected>(env, link, *map, setup);
    // One backup of the unit at a time; editors beside it hold their writes.
    std::unique_ptr<library::BackupLock> lock;
    if (env.backup_lock) {
        auto taken = library::BackupLock::take(*env.backup_lock, unit.name);
        if (!taken.lock) {
            *env.out << "failed: " << taken.refused << "\n";
            throw ModeEnd{1};
        }
        lock = std::move(taken.lock);
    }
    // The whole temporary program and the Setup area: the backup's selects
    // replace the temporary program, so it is kept in the library first.
    post_or_stop(link, midi::Read{env.library_folder ? midi::read_requests(*map)
                                                     : std::vector{request_for(params::area_by_id(*map, "setup"))}});
    const auto read = wait_for_event<midi::ReadDone>(env, link, *map, setup);
    std::optional<unsigned> selected;
    const auto setup_missing = std::ranges::find(read.missing, params::area_by_id(*map, "setup").label);
    if (auto slot = params::setup_to_program(setup); slot && setup_missing == read.missing.end())
        selected = slot->first * 64 + slot->second;
    if (env.library_folder) keep_temporary_program(env, map, setup, read.missing, selected);
    if (!selected) *env.out << "the program selected now is unknown: it is not selected again at the end\n";

    library::BackupOptions options;
    options.folder = folder;
    options.restore = selected;
    if (env.backup_settle) options.settle = *env.backup_settle;
    library::Backup backup(
        map, options, [&](midi::MidiCommand command) { post_or_stop(link, std::move(command)); },
        [] { return Clock::now(); });
    backup.start();

    size_t printed = 0;
    bool unit_lost = false;
    auto last_event = Clock::now();
    auto print_results = [&] {
        for (; printed < backup.results().size(); ++printed) *env.out << result_line(backup.results()[printed]) << "\n";
    };
    // Programs finished when the user asked to stop: the one after them is
    // read to its end, then the backup ends.
    std::optional<size_t> stop_after;
    while (!backup.finished()) {
        if (!stop_after && env.stop && env.stop->load()) {
            stop_after = backup.results().size();
            const auto current = backup.progress().current;
            *env.out << "stopping" << (current.empty() ? "" : " after " + current) << "\n";
        }
        if (stop_after && backup.results().size() > *stop_after) {
            backup.cancel();
            break;
        }
        if (auto event = link.recv_event_for(poll)) {
            last_event = Clock::now();
            unit_lost = unit_lost || std::holds_alternative<midi::Disconnected>(*event) ||
                        std::holds_alternative<midi::Error>(*event);
            backup.handle(*event);
        } else if (Clock::now() - last_event > env.event_limit) {
            print_results();
            *env.out << "timeout\n";
            mark_incomplete(env, folder, summary(backup, options.count, folder));
            return 1;
        }
        backup.tick();
        print_results();
    }
    print_results();

    // The worker carries out its commands in order: once an empty read after
    // the last select is done, the select has reached the unit.
    if (!unit_lost) {
        post_or_stop(link, midi::Read{{}, after_last_command});
        const auto deadline = Clock::now() + env.event_limit;
        while (Clock::now() < deadline) {
            auto event = link.recv_event_for(poll);
            if (!event) continue;
            const auto* done = std::get_if<midi::ReadDone>(&*event);
            if ((done && done->read == after_last_command) || is<midi::Error>(*event) ||
                is<midi::Disconnected>(*event))
                break;
        }
    }
    const std::string line = summary(backup, options.count, folder);
    *env.out << line << "\n";
    const bool whole = backup.results().size() == options.count;
    if (!whole) mark_incomplete(env, folder, line);
    return whole && backup.kept() == options.count ? 0 : 1;
}

}  // namespace

int backup(ConsoleEnv& env, const std::filesystem::path& folder) {
    // A folder that cannot take the files is found before the unit is asked for anything.
    std::error_code error;
    std::filesystem::path target = folder;
    bool created = std::filesystem::create_directories(folder, error);
    if (!error && holds_backup(folder)) {
        // Never mixed with the backup already there.
        target = library::backup_folder(folder);
        created = std::filesystem::create_directories(target, error);
        if (!error)
            *env.out << folder.string() << " already holds a backup: this one goes into " << target.string() << "\n";
    }
    if (error) {
        *env.out << "failed: cannot write " << target.string() << ": " << error.message() << "\n";
        return 1;
    }
    if (auto refused = util::check_writable(target / "E01.syx")) {
        *env.out << "failed: cannot write " << target.string() << ": " << *refused << "\n";
        return 1;
    }
    try {
        return run_backup_mode(env, target);
    } catch (const ModeEnd& end) {
        // Nothing was read: a folder made for the backup goes again.
        if (created && std::filesystem::is_empty(target, error)) std::filesystem::remove(target, error);
        return end.status;
    }
}

int run_backup(const std::filesystem::path& folder) {
    auto env = system_env();
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    env.stop = &stop_requested;
    return backup(env, folder);
}

}  // namespace console
