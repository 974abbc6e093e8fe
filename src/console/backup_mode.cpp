// --backup: every user program of the unit into a folder, one .syx file each,
// through the same backup the editor runs.
#include <algorithm>
#include <system_error>

#include "console/console_modes.hpp"
#include "console/mode_end.hpp"
#include "library/backup.hpp"
#include "library/backup_lock.hpp"
#include "model/sound.hpp"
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

std::string summary(const library::Backup& backup, const std::filesystem::path& folder) {
    const auto& results = backup.results();
    std::string text = "Backed up " + std::to_string(backup.kept()) + " of " + std::to_string(results.size()) +
                       " programs to " + folder.string();
    std::vector<std::string> failed;
    for (const auto& r : results)
        if (!r.problem.empty()) failed.push_back(r.code);
    if (failed.empty()) return text + ".";
    text += "; failed: ";
    text += util::join({failed.begin(), failed.begin() + std::ptrdiff_t(std::min(failed.size(), named_failures))}, ", ");
    if (failed.size() > named_failures) text += " and " + std::to_string(failed.size() - named_failures) + " more";
    return text + ".";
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
    post_or_stop(link, midi::Read{{request_for(params::area_by_id(*map, "setup"))}});
    const auto read = wait_for_event<midi::ReadDone>(env, link, *map, setup);
    std::optional<unsigned> selected;
    if (auto slot = model::setup_to_program(setup); slot && read.missing.empty())
        selected = slot->first * 64 + slot->second;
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
    while (!backup.finished()) {
        if (auto event = link.recv_event_for(poll)) {
            last_event = Clock::now();
            unit_lost = unit_lost || std::holds_alternative<midi::Disconnected>(*event) ||
                        std::holds_alternative<midi::Error>(*event);
            backup.handle(*event);
        } else if (Clock::now() - last_event > env.event_limit) {
            print_results();
            *env.out << "timeout\n";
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
    *env.out << summary(backup, folder) << "\n";
    return backup.kept() == backup.results().size() && !backup.results().empty() ? 0 : 1;
}

}  // namespace

int backup(ConsoleEnv& env, const std::filesystem::path& folder) {
    // A folder that cannot take the files is found before the unit is asked for anything.
    std::error_code error;
    const bool created = std::filesystem::create_directories(folder, error);
    if (error) {
        *env.out << "failed: cannot write " << folder.string() << ": " << error.message() << "\n";
        return 1;
    }
    if (auto refused = util::check_writable(folder / "E01.syx")) {
        *env.out << "failed: cannot write " << folder.string() << ": " << *refused << "\n";
        return 1;
    }
    try {
        return run_backup_mode(env, folder);
    } catch (const ModeEnd& end) {
        // Nothing was read: a folder made for the backup goes again.
        if (created && std::filesystem::is_empty(folder, error)) std::filesystem::remove(folder, error);
        return end.status;
    }
}

int run_backup(const std::filesystem::path& folder) {
    auto env = system_env();
    return backup(env, folder);
}

}  // namespace console
