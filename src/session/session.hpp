#pragma once
// One session with the unit, apart from any window: the MIDI link and where
// its events go, the sound (the user's work, what plays, what the unit holds),
// the library beside it and its long jobs, the backup of the unit's programs,
// Explore's rounds, the notes played from the editor and the monitor of the
// unit's audio. The window draws a session and calls
// it; nothing here knows a window, so tests drive it as the window does.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/backup.hpp"
#include "library/backup_lock.hpp"
#include "library/library.hpp"
#include "midi/midi_link.hpp"
#include "model/sound.hpp"
#include "params/param_map.hpp"
#include "params/program_image.hpp"
#include "audio/audio_system.hpp"
#include "session/explore.hpp"
#include "session/monitor.hpp"
#include "session/notes.hpp"
#include "session/put_on.hpp"
#include "util/channel.hpp"

namespace session {

using Clock = std::chrono::steady_clock;

// What a session talks to. The window passes the system's services; tests
// pass virtual ones and a clock of their own.
struct Services {
    std::shared_ptr<midi::MidiSystem> midi;
    std::shared_ptr<audio::AudioSystem> audio;
    // Asks the caller to look at the session soon; safe from any thread.
    std::function<void()> wake_up;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The lock a backup takes beside the settings, so Synthdesk processes on
    // one unit leave it alone while another backs it up (nothing: no lock is
    // taken or looked for).
    std::optional<std::filesystem::path> backup_lock;
};

inline constexpr const char* backup_holds_text =
    "A backup is reading the JD-Xi: nothing is sent to it until the backup ends (notes still play).";
inline constexpr const char* other_backup_holds_text =
    "Another Synthdesk is backing up the JD-Xi: nothing is sent to it until that backup ends (notes still play).";

// A long piece of library work beside the session (opening, an import, the
// index after a backup): the library is the job's until it ends.
struct LibraryJobResult {
    std::shared_ptr<library::Library> library;  // nothing when it could not be opened
    std::string error;
    std::optional<library::ImportReport> report;
    std::string what;  // "Import", "Open", "Index"
};

struct LibraryJob {
    std::string title;  // "Importing…"
    std::shared_ptr<std::atomic<size_t>> done = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<std::atomic<size_t>> total = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    util::Receiver<LibraryJobResult> result;
};

inline constexpr size_t copies_waiting_limit = 64;

// The library beside the session: opened on first use, and what it last had
// to say (an import's count, an error).
// A change the user made to the library's programs, as it can be undone:
// each entry as it was (found again by its bytes after the change), and for
// one the change took away (the trash) its file's bytes.
struct LibraryStep {
    std::string label;  // "Move \"BASS\" to the trash"
    struct Was {
        library::Entry entry;
        std::string hash_after;  // empty: taken away
        std::vector<uint8_t> bytes;
    };
    std::vector<Was> entries;
};

struct LibraryHold {
    // Empty: the default folder.
    std::filesystem::path folder;
    std::shared_ptr<library::Library> library;
    std::optional<LibraryJob> job;
    std::string open_error;
    bool open_tried = false;  // for this folder
    // Copies of whole sounds waiting for the library (while a job has it),
    // at most `copies_waiting_limit`: the oldest go first.
    std::vector<std::pair<params::ProgramImage, std::string>> copies_waiting;
    // Counts changes of what the library holds.
    uint64_t changes = 0;
    params::StatusKind message_kind = params::StatusKind::plain;
    std::string message;
    // What the user did to the library's programs, newest last (at most
    // `undo_limit`); emptied when another folder is opened.
    std::vector<LibraryStep> undo;
    static constexpr size_t undo_limit = 100;
};

// The backup of the unit's user programs while it runs, and its report.
struct BackupRun {
    std::unique_ptr<library::Backup> run;
    std::optional<std::pair<unsigned, unsigned>> restore;  // bank, program
    std::filesystem::path folder;
    // Set once a run ended: what it kept and what it could not read.
    std::optional<std::string> report;
    // Held while this session's backup runs: other Synthdesk processes see it.
    std::unique_ptr<library::BackupLock> lock;
    // Another process's backup of the unit this session is connected to: the
    // sound holds its writes while one is seen.
    std::optional<library::BackupLockWatch> lock_watch;
    bool other_holds = false;

    bool running() const { return run != nullptr; }
};

struct Session {
    explicit Session(Services services);
    // The audio, the worker and every thread of the library's jobs end first
    // (bounded: a sound server that hangs does not hold the caller).
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Once per frame of the caller: the worker's events, the sound's timed
    // work (read-backs, the edit flush), the library's jobs, copies for
    // Recent, the backup.
    void frame();
    // One event of the worker: while the backup runs, what it asked for is
    // its own; everything else goes to the sound.
    void handle(const midi::MidiEvent& event);

    void post(midi::MidiCommand command) { midi.post(std::move(command)); }
    bool connected() const { return sound.connected().has_value(); }
    const params::ProgramImage& image() const { return sound.image(); }
    Clock::time_point now() const { return services.now(); }

    // The caller wants to look again within `ms` (the shortest wish wins);
    // taken, and so cleared, by the caller once a frame.
    void want_frame_within(int ms);
    std::optional<int> take_frame_wish() { return std::exchange(frame_wish_, std::nullopt); }

    Services services;
    midi::MidiLink midi;
    std::shared_ptr<const params::ParamMap> params;
    model::Sound sound;
    NoteRouter notes;
    LibraryHold library;
    BackupRun backup;
    Exploration explore;
    MonitorHold monitor;
    // A library program on its way to a user slot, and a backup's walk back.
    std::optional<PutOn> put_on;
    std::optional<Restore> restore;
    // Threads of util::in_background not finished yet: they end before the session.
    std::shared_ptr<std::atomic<int>> background_running = std::make_shared<std::atomic<int>>(0);

private:
    std::optional<int> frame_wish_;
};

}  // namespace session
