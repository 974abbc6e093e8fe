#pragma once
// The LIBRARY page's state and what it does, apart from drawing: the library,
// opened beside the window on first use; the search and its results;
// auditioning an entry on the unit; keeping copies of every whole sound;
// imports; and the backup of the unit's user programs.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/backup.hpp"
#include "library/backup_lock.hpp"
#include "library/library.hpp"
#include "midi/midi_link.hpp"
#include "params/syx_file.hpp"
#include "util/channel.hpp"

namespace app {

inline constexpr const char* backup_holds_text =
    "A backup is reading the JD-Xi: nothing is sent to it until the backup ends (notes still play).";
inline constexpr const char* other_backup_holds_text =
    "Another Synthdesk is backing up the JD-Xi: nothing is sent to it until that backup ends (notes still play).";

struct EditorApp;

// A long piece of library work beside the window (opening, an import): the
// library is the job's until it ends.
struct LibraryJobResult {
    std::shared_ptr<library::Library> library;  // nothing when it could not be opened
    std::string error;
    std::optional<library::ImportReport> report;
    std::string what;  // "Import", "Open"
};

struct LibraryJob {
    std::string title;  // "Importing…"
    std::shared_ptr<std::atomic<size_t>> done = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<std::atomic<size_t>> total = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    util::Receiver<LibraryJobResult> result;
};

inline constexpr size_t copies_waiting_limit = 64;

enum class BackupStep { none, asking, running, report };

struct LibraryView {
    // Empty: the default folder. Kept in the settings as "library_dir".
    std::filesystem::path folder;
    std::shared_ptr<library::Library> library;
    std::optional<LibraryJob> job;
    std::string open_error;
    bool open_tried = false;  // for this folder
    // Copies of whole sounds waiting for the library (while a job has it),
    // at most `copies_waiting_limit`: the oldest go first.
    std::vector<std::pair<params::ProgramImage, std::string>> copies_waiting;

    // The search.
    std::string query;
    std::vector<std::string> tag_filter;
    bool favourites_only = false;
    std::vector<library::Entry> results;
    std::vector<std::pair<std::string, size_t>> tags;
    bool stale = true;
    // Counts changes of what the library holds (not of the search).
    uint64_t changes = 0;
    bool focus_search = false;

    // What the parameter search found in the library, and for which text.
    std::string hits_for;
    uint64_t hits_changes = 0;
    std::vector<library::Entry> hits;

    // The list.
    std::optional<int64_t> selected;
    bool scroll_to_selected = false;

    // The selected entry's details as being edited.
    int64_t details_for = 0;
    std::string name_text;
    std::string tags_text;
    std::string notes_text;

    // The last thing the page has to say (an import's count, an error).
    params::StatusKind message_kind = params::StatusKind::plain;
    std::string message;

    // The backup.
    BackupStep backup_step = BackupStep::none;
    std::unique_ptr<library::Backup> backup;
    std::optional<std::pair<unsigned, unsigned>> backup_restore;  // bank, program
    std::filesystem::path backup_folder;
    std::string backup_report;
    // Held while this window's backup runs: other Synthdesk processes see it.
    std::unique_ptr<library::BackupLock> backup_lock;
    // Another process's backup of the unit this window is connected to: the
    // sound holds its writes while one is seen.
    std::optional<library::BackupLockWatch> lock_watch;
    bool other_backup_holds = false;
};

// The folder the library lives in: the chosen one, else the default.
std::optional<std::filesystem::path> library_folder(const LibraryView& view);
// Opens the library beside the window when nothing has yet (or after the
// folder changed).
void open_library(EditorApp& app);
// Uses another folder: the library there is opened instead.
void change_library_folder(EditorApp& app, const std::filesystem::path& folder);
// Once per frame: a job's end, copies of whole sounds for Recent, the backup.
void library_frame(EditorApp& app);
// The search again, with the query, tags and favourites as they stand.
void refresh_results(EditorApp& app);

// Selects an entry; with `audition`, its program plays on the unit (only the
// bytes that differ are sent) while the current sound waits aside.
void select_entry(EditorApp& app, int64_t id, bool audition);
// The auditioned entry (or the selected one) becomes the current sound.
void keep_entry(EditorApp& app);
// Leaving the page: an audition ends and the sound before plays again.
void leave_library(EditorApp& app);

void save_current_to_library(EditorApp& app);
void import_folder(EditorApp& app, const std::filesystem::path& folder);
// .syx files dropped onto the window.
void import_dropped(EditorApp& app, const std::vector<std::filesystem::path>& files);

// Programs of the library whose name, tones, tags or notes match `text`, for
// the parameter search (a few, kept for as long as the text stays).
const std::vector<library::Entry>& library_hits(EditorApp& app, const std::string& text);
// Opens the page at the entry, with the page's search set to `query`.
void show_in_library(EditorApp& app, int64_t id, const std::string& query);

// The selected entry's details.
void apply_details(EditorApp& app);
void toggle_favourite(EditorApp& app, int64_t id);
void delete_entry(EditorApp& app, int64_t id);

// The backup: the question first, then the run; the editor's events go to it
// while it runs (true when it took one).
void ask_backup(EditorApp& app);
void start_backup(EditorApp& app, bool keep_current_first);
void cancel_backup(EditorApp& app);
bool backup_takes(EditorApp& app, const midi::MidiEvent& event);

// "bass, pad": tags as the page shows and takes them.
std::string join_tags(const std::vector<std::string>& tags);

// "E01 DIGI 1 · E01 ANALOG": the entry's tone names that are not empty.
std::string tones_text(const library::Entry& entry);

// "E05 2026-12-17": a copy of the unit's program, with today's date.
std::string unit_source(const std::string& code);

}  // namespace app
