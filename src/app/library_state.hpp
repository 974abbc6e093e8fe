#pragma once
// What the LIBRARY page keeps between frames: the search and its results,
// the selected entry and its details as being edited, and where the backup
// stands as the page shows it (app/library_view.hpp does the work).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/library.hpp"

namespace app {

// Where the backup stands, as the page shows it.
enum class BackupStep { none, asking, running, report };

struct LibraryView {
    // The search.
    std::string query;
    std::vector<std::string> tag_filter;
    bool favourites_only = false;
    // The folder the list shows (the tree beside it); empty: every program.
    std::string folder;
    std::vector<std::pair<std::string, size_t>> folders;
    std::vector<library::Entry> results;
    std::vector<std::pair<std::string, size_t>> tags;
    bool stale = true;
    // The list's order: by a column (1 name, 2-5 the tones, 6 source, 7 tags),
    // or the search's best match first (-1).
    int sort_column = -1;
    bool sort_descending = false;
    // The library's count of changes the list was last looked up at.
    uint64_t changes_seen = 0;
    bool focus_search = false;

    // What the parameter search found in the library, and for which text.
    std::string hits_for;
    uint64_t hits_changes = 0;
    std::vector<library::Entry> hits;

    // The list.
    std::optional<int64_t> selected;
    bool scroll_to_selected = false;
    // Rows chosen together (Ctrl or Shift with a click, Ctrl+A), `selected`
    // among them; empty while one row (or none) is chosen. `anchor`: where a
    // run chosen with Shift starts.
    std::vector<int64_t> marked;
    std::optional<int64_t> anchor;
    std::string marked_tags_text;
    // The folder typed for a move ("Live set", "Bass/Sub"); made when new.
    std::string move_folder_text;
    // Rows being dragged onto a folder of the tree, and a folder's new name
    // as typed in its menu.
    std::vector<int64_t> dragged;
    std::string folder_name_text;

    // The selected entry's details as being edited.
    int64_t details_for = 0;
    std::string name_text;
    std::string tags_text;
    std::string notes_text;

    // The backup as the page shows it: the question, the progress, the report.
    BackupStep backup_step = BackupStep::none;

    // "Put on E05…": the slot asked for (bank E to H, program 0 to 63) and
    // the entry it was chosen for.
    int64_t put_on_for = 0;
    unsigned put_bank = 4;
    unsigned put_program = 0;
    // The walk of a backup back onto the unit is shown.
    bool restore_open = false;
};

}  // namespace app
