#pragma once
// The LIBRARY page's state and what it does, apart from drawing: the search
// and its results, the selected entry and its details, auditioning an entry
// on the unit, and the steps of the backup as the page shows them. The
// library itself, its jobs and the backup's run are the session's
// (session/library_work.hpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/library_state.hpp"
#include "session/library_work.hpp"
#include "session/session.hpp"

namespace app {

using session::backup_holds_text;
using session::other_backup_holds_text;

struct EditorApp;

// Uses another folder: the library there is opened instead.
void change_library_folder(EditorApp& app, const std::filesystem::path& folder);
// Once per frame after the session's: the library opened at start, the
// backup's step, the search again when the library changed.
void library_frame(EditorApp& app);
// The search again, with the query, tags and favourites as they stand, in
// the order the list is sorted by.
void refresh_results(EditorApp& app);
// "260 programs", or "3 of 260 programs" while the search narrows the list.
std::string results_count_text(const EditorApp& app);
// The results in the list's order (sort_column, sort_descending).
void sort_results(LibraryView& view);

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

// Choosing several rows: `range` (Shift) chooses the run from the anchor to
// the row, otherwise (Ctrl) the row is added or taken away. Nothing plays.
void mark_entry(EditorApp& app, int64_t id, bool range);
void mark_all(EditorApp& app);
// The rows chosen together that are still listed, in the list's order.
std::vector<int64_t> marked_entries(const EditorApp& app);
// What is done to all of them at once.
void favourite_marked(EditorApp& app);
void tag_marked(EditorApp& app, const std::string& tags);
void trash_marked(EditorApp& app);
void export_marked(EditorApp& app, bool into_folder);
// The entries' files into a folder of the library (made when new), as one
// step undo takes back.
void move_entries(EditorApp& app, const std::vector<int64_t>& ids, const std::string& folder);

// A folder of the library under another name (its programs and what was
// said of them go along); the list follows it. Said.
void rename_folder(EditorApp& app, const std::string& from, const std::string& to);
// The rows a drag carries: the chosen ones when the row is among them,
// otherwise the row alone.
std::vector<int64_t> dragged_rows(const EditorApp& app, int64_t row);

// The selected entry's details.
void apply_details(EditorApp& app);
void toggle_favourite(EditorApp& app, int64_t id);
void delete_entry(EditorApp& app, int64_t id);

// "Backing up: reading E05 · about 3 min 10 s left" while the backup runs.
std::string backup_progress_text(const EditorApp& app);

// The walk of a backup's programs back onto the unit: the backup chosen in
// the folder tree, else the one the selected program is in, else one chosen
// in a dialog (unsaved work asked about first).
void ask_restore(EditorApp& app);

// The backup: the question first, then the run.
void ask_backup(EditorApp& app);
void start_backup(EditorApp& app, bool keep_current_first);

// "bass, pad": tags as the page shows and takes them.
std::string join_tags(const std::vector<std::string>& tags);

// "E01 DIGI 1 · E01 ANALOG": the entry's tone names that are not empty.
std::string tones_text(const library::Entry& entry);

}  // namespace app
