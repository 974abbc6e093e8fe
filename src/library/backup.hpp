#pragma once
// Backing up the unit's user programs: selects each program in turn, reads its
// program areas (no System) and writes each as "<folder>/<E01> <name>.syx",
// atomically, so a cancelled backup leaves only complete files. A program whose
// read misses areas is read again once, then listed in the report. Each read
// is checked: the Setup area, read before and after the program areas, must
// name the slot selected, and no data may come from the unit that no read of
// the backup asked for (another editor reading it). A read that fails the
// check is made again (three reads in all), then the program is listed, so a
// file never holds anything but its slot's program. It is a state machine
// like the sound's: it posts commands and is fed the worker's events, so the
// editor (beside its sound) and the console mode (on a link of its own) drive
// it alike.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/midi_link.hpp"
#include "params/param_map.hpp"

namespace library {

// Read ids from here up belong to a backup: the editor hands such events to it.
inline constexpr uint64_t backup_read_ids = uint64_t(1) << 62;

struct BackupOptions {
    std::filesystem::path folder;       // created when missing
    unsigned first = 4 * 64;            // index over all 512 programs: bank * 64 + program (E01)
    unsigned count = 4 * 64;            // E01 … H64
    // After a select, the unit needs a moment before its temporary program
    // holds the chosen one.
    std::chrono::milliseconds settle{350};
    // When set, the program to select again at the end (console mode); the
    // editor selects it itself through its sound.
    std::optional<unsigned> restore;
};

struct BackupProgress {
    size_t done = 0;       // programs finished (kept or failed)
    size_t total = 0;
    std::string current;   // "E05": the program being read
    std::optional<double> seconds_left;
};

struct BackupResult {
    std::string code;        // "E05"
    std::string name;        // the program's name as read
    std::filesystem::path file;  // empty when it failed
    std::string problem;     // empty when kept whole: "no reply for: Analog"
};

class Backup {
public:
    using Post = std::function<void(midi::MidiCommand)>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    Backup(std::shared_ptr<const params::ParamMap> map, BackupOptions options, Post post, Now now);
    ~Backup();

    // Posts the first select.
    void start();
    // Once per frame / loop turn: posts the read once the unit has settled.
    void tick();
    // An event of the worker; true when it belonged to the backup (data the
    // unit sent unasked is noted, and is the owner's too). Losing the
    // unit (Disconnected, or Error "not connected") ends the backup, the rest
    // of the programs failed with that text; those events go to the owner too
    // (false).
    bool handle(const midi::MidiEvent& event);
    // Stops after nothing more: files written so far stay, nothing half-written does.
    void cancel();

    bool finished() const;
    bool cancelled() const;
    BackupProgress progress() const;
    // One per program finished, in order.
    const std::vector<BackupResult>& results() const;
    // Whole programs kept.
    size_t kept() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "<folder>/Backup 2026-12-17 10-55" for a backup started now (local time);
// " 2", " 3"… after it when that folder exists.
std::filesystem::path backup_folder(const std::filesystem::path& library_folder);
// The same for the calendar time given.
std::filesystem::path backup_folder(const std::filesystem::path& library_folder, const std::tm& local);

// "E05 Soft Pad.syx": the program's code, then its name made safe as a file
// name on every platform ("E05.syx" when nothing of the name is left).
std::string backup_file_name(std::string_view code, std::string_view name);

}  // namespace library
