/*
 * Carries out what is done on the LIBRARY page. The functions work on app.library, the page's
 * state between frames, and pass changes to the session, mostly through session::change_library
 * with a label and a callback that takes one entry id. The session's count of library changes ties
 * the parts together: library_frame compares it each frame with the count last looked up, and
 * refresh_results searches again once the page is shown. Rows chosen together are kept as ids, and
 * the bulk actions read them through marked_entries. Auditions begin in select_entry, and
 * keep_entry or leave_library settles them.
 */
#include "app/library_view.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <imgui.h>

#include "app/edit_guard.hpp"
#include "app/editor_app.hpp"
#include "app/file_dialogs.hpp"
#include "params/values.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace app {

namespace {

// "pad, bass,,pad" gives {"bass", "pad"}: pieces are trimmed, blank ones dropped, the rest sorted
// and made unique. apply_details compares the result with an entry's tags element by element, so
// the order matters there.
std::vector<std::string> split_tags(const std::string& text) {
    std::vector<std::string> tags;
    size_t start = 0;
    // start may equal the size, for an empty text or after a trailing comma; that pass yields an
    // empty piece, which is dropped. The last pass sets start to size + 1 and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string tag = text.substr(start, end - start);
        const auto first = tag.find_first_not_of(" \t");
        const auto last = tag.find_last_not_of(" \t");
        if (first != std::string::npos) tags.push_back(tag.substr(first, last - first + 1));
        start = end + 1;
    }
    // std::unique removes only equal neighbours, so the sort has to come first. Case counts:
    // "Bass" and "bass" both stay.
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return tags;
}

void say(EditorApp& app, params::StatusKind kind, std::string text) { session::say(app.session, kind, std::move(text)); }

}  // namespace

std::string join_tags(const std::vector<std::string>& tags) { return util::join(tags, ", "); }

std::string tones_text(const library::Entry& entry) {
    std::vector<std::string> named;
    for (const auto& tone : entry.tones)
        if (!tone.empty()) named.push_back(tone);
    return util::join(named, " · ");
}

void change_library_folder(EditorApp& app, const std::filesystem::path& folder) {
    LibraryView& view = app.library;
    // When the session does not take the folder, the page keeps its list and selection.
    if (!session::change_library_folder(app.session, folder)) return;
    // These rows and the selected id belong to the library before, so they go at once; stale
    // brings in the new rows at the next library_frame that shows the page.
    view.results.clear();
    view.selected.reset();
    view.stale = true;
}

void refresh_results(EditorApp& app) {
    LibraryView& view = app.library;
    const auto& library = app.session.library.library;
    // Settled before the check for a library, so that without one the page is emptied once and not
    // again every frame.
    view.stale = false;
    view.changes_seen = app.session.library.changes;
    if (!library) {
        view.results.clear();
        view.tags.clear();
        view.folders.clear();
        return;
    }
    library::Query query;
    query.text = view.query;
    query.tags = view.tag_filter;
    query.favourites_only = view.favourites_only;
    query.folder = view.folder;
    // The search's own order matters even when a column sorts the list: sort_results is stable and
    // falls back on it for equal cells.
    view.results = library->search(query);
    view.tags = library->tags();
    view.folders = library->folders();
    sort_results(view);
}

std::string results_count_text(const EditorApp& app) {
    const LibraryView& view = app.library;
    const size_t all = app.session.library.library ? app.session.library.library->size() : 0;
    // The noun follows the total, not the matches: one match among 260 reads "1 of 260 programs".
    const std::string programs = all == 1 ? " program" : " programs";
    const bool narrowed = !view.query.empty() || !view.tag_filter.empty() || view.favourites_only;
    if (!narrowed) return std::to_string(all) + programs;
    return std::to_string(view.results.size()) + " of " + std::to_string(all) + programs;
}

void sort_results(LibraryView& view) {
    // Any other column, such as -1, leaves the results in the order the search gave them.
    if (view.sort_column < 1 || view.sort_column > 7) return;
    const auto key = [&](const library::Entry& e) -> std::string {
        // Columns 2 to 5 are tones 0 to 3, hence the - 2; the check above keeps 0 and negative
        // columns from reaching that index.
        std::string text = view.sort_column == 1   ? e.name
                           : view.sort_column <= 5 ? e.tones[size_t(view.sort_column - 2)]
                           : view.sort_column == 6 ? e.source
                                                   : join_tags(e.tags);
        // Lower case makes "Bass" and "bass" equal keys. tolower is undefined for negative values,
        // which a plain char can hold for bytes above 127, so each byte goes in as unsigned char.
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    // Each key made once (not twice per comparison); empty cells last either
    // way; ties keep the search's order.
    std::vector<std::pair<std::string, size_t>> keyed;
    keyed.reserve(view.results.size());
    for (size_t i = 0; i < view.results.size(); ++i) keyed.emplace_back(key(view.results[i]), i);
    std::ranges::stable_sort(keyed, [&](const auto& a, const auto& b) {
        // Settled before the direction is looked at: "pad" against an empty key gives true, an
        // empty key against "pad" gives false, ascending or descending.
        if (a.first.empty() != b.first.empty()) return b.first.empty();
        // Descending swaps the operands instead of negating the result. Equal keys then still
        // compare false both ways, as the sort requires.
        return view.sort_descending ? b.first < a.first : a.first < b.first;
    });
    std::vector<library::Entry> sorted;
    sorted.reserve(keyed.size());
    // Each index occurs once in keyed, so no entry is moved from twice, and the emptied results
    // are replaced right after.
    for (const auto& [k, i] : keyed) sorted.push_back(std::move(view.results[i]));
    view.results = std::move(sorted);
}

void library_frame(EditorApp& app) {
    LibraryView& view = app.library;
    // Beside the window once it is up: the first frames are drawn first.
    if (app.platform.library_at_start && ImGui::GetFrameCount() > 2) session::open_library(app.session);
    // The end of a run is noticed here by polling: the step still says running while the session's
    // backup no longer does.
    if (view.backup_step == BackupStep::running && !app.session.backup.running()) view.backup_step = BackupStep::report;
    // Marked on any page, but the search itself waits until the LIBRARY page is shown.
    if (view.changes_seen != app.session.library.changes) view.stale = true;
    if (view.stale && app.tab == Tab::Library) refresh_results(app);
}

void select_entry(EditorApp& app, int64_t id, bool audition) {
    LibraryView& view = app.library;
    const auto& library = app.session.library.library;
    // The selection moves even when nothing will play, so the checks below only decide about the
    // audition.
    view.selected = id;
    // A program on its way to a user slot plays alone until it is there.
    if (app.session.put_on && app.session.put_on->running()) audition = false;
    if (!audition || !library) return;
    const auto entry = library->entry(id);
    if (entry && entry->missing) return;  // nothing to play: the details say why
    const auto file = library->program(id);
    // An entry that is not found and a file that gives no image end in the same message; the
    // selection stays on the id.
    if (!entry || !file.image) {
        say(app, params::StatusKind::error, "Could not read that program: " + file.error);
        return;
    }
    // The quoted name becomes the audition's label, which keep_entry uses later.
    app.session.sound.audition(*file.image, "\"" + entry->name + "\"");
}

// Can be called every frame: it searches only when the text or the library's count of changes
// differs from the last time. The reference is to view.hits, whose contents a later call may
// replace.
const std::vector<library::Entry>& library_hits(EditorApp& app, const std::string& text) {
    LibraryView& view = app.library;
    const auto& library = app.session.library.library;
    constexpr size_t limit = 5;
    // Emptying hits_for as well makes the next text count as new, even if it is the same one as
    // before.
    if (!library || text.empty()) {
        view.hits.clear();
        view.hits_for.clear();
    } else if (text != view.hits_for || view.hits_changes != app.session.library.changes) {
        library::Query query;
        query.text = text;
        query.limit = limit;
        view.hits = library->search(query);
        view.hits_for = text;
        view.hits_changes = app.session.library.changes;
    }
    return view.hits;
}

void show_in_library(EditorApp& app, int64_t id, const std::string& query) {
    LibraryView& view = app.library;
    app.tab = Tab::Library;
    view.query = query;
    // Tags or favourites left from an earlier search would narrow this one and could hide the
    // entry.
    view.tag_filter.clear();
    view.favourites_only = false;
    view.selected = id;
    view.scroll_to_selected = true;
    view.stale = true;
}

void keep_entry(EditorApp& app) {
    LibraryView& view = app.library;
    auto& sound = app.session.sound;
    // This may start nothing, as with a missing file, an unreadable program or a put-on under way.
    // That is why auditioning() is asked again below before a sound is replaced.
    if (!sound.auditioning() && view.selected) select_entry(app, *view.selected, true);
    // Unsaved work is asked about first; Ctrl+Z brings it back afterwards too.
    if (sound.auditioning())
        replace_sound(app, KeepAuditioned{"Library: " + sound.audition_label(), sound.audition_label() + " from the library"});
}

void ask_restore(EditorApp& app) {
    const LibraryView& view = app.library;
    const auto& library = app.session.library.library;
    // The backup chosen in the tree, else the one the selected program is in
    // (the tree is hidden in a narrow window), else one chosen in a dialog.
    std::string backup = view.folder;
    if (library && backup.rfind("Backup ", 0) != 0 && view.selected)
        if (const auto entry = library->entry(*view.selected); entry && !entry->paths.empty())
            backup = util::path_utf8(*entry->paths.front().begin());
    std::optional<std::filesystem::path> folder;
    // Tested again because the selected entry's folder may be an ordinary one such as "Bass"; then
    // the dialog asks.
    if (library && backup.rfind("Backup ", 0) == 0)
        folder = library->folder() / util::utf8_path(backup);
    else
        folder = app.platform.dialogs->choose_folder("Restore backup");
    // Without a folder from the dialog nothing is replaced.
    if (folder) replace_sound(app, RestoreBackup{*folder});
}

void leave_library(EditorApp& app) {
    if (app.session.sound.auditioning()) app.session.sound.end_audition();
}

void save_current_to_library(EditorApp& app) {
    if (!app.session.library.library) return;
    // Only a save that gave an entry moves the selection and scrolls to it.
    if (const auto entry = session::save_current_to_library(app.session)) {
        app.library.selected = entry->id;
        app.library.scroll_to_selected = true;
    }
}

void import_folder(EditorApp& app, const std::filesystem::path& folder) { session::import_folder(app.session, folder); }

void import_dropped(EditorApp& app, const std::vector<std::filesystem::path>& files) {
    session::import_dropped(app.session, files);
    // The page opens whatever came of the import, whose result is not looked at here.
    app.tab = Tab::Library;
}

void apply_details(EditorApp& app) {
    LibraryView& view = app.library;
    const auto& library = app.session.library.library;
    // A details_for of 0 means that no entry's details are being edited.
    if (!library || !view.details_for) return;
    const auto entry = library->entry(view.details_for);
    if (!entry) return;
    // An emptied name field does not count as a rename; the entry keeps its name while changed
    // tags and notes are still applied.
    const bool renamed = view.name_text != entry->name && !view.name_text.empty();
    const auto tags = split_tags(view.tags_text);
    // With nothing changed it stops here, so no undo step is made for an edit that left everything
    // as it was.
    if (!renamed && tags == entry->tags && view.notes_text == entry->notes) return;
    session::change_library(app.session, (renamed ? "Rename \"" : "Change \"") + entry->name + "\"", {entry->id}, false,
                            [&](library::Library& lib, int64_t id) -> std::optional<std::string> {
                                // Only the parts that differ are written, name first, then tags,
                                // then notes. The first error is returned and leaves out the parts
                                // after it.
                                if (renamed)
                                    if (auto error = lib.rename(id, view.name_text)) return error;
                                if (tags != entry->tags)
                                    if (auto error = lib.set_tags(id, tags)) return error;
                                if (view.notes_text != entry->notes) return lib.set_notes(id, view.notes_text);
                                return std::nullopt;
                            });
}

void mark_entry(EditorApp& app, int64_t id, bool range) {
    LibraryView& view = app.library;
    // The row already selected joins first, so a Ctrl click on a second row leaves both chosen.
    if (view.marked.empty() && view.selected) view.marked.push_back(*view.selected);
    if (range) {
        // The anchor stays put between Shift clicks, so each one draws its run anew from the same
        // row.
        if (!view.anchor) view.anchor = view.selected ? *view.selected : id;
        const auto index_of = [&](int64_t wanted) {
            return std::find_if(view.results.begin(), view.results.end(),
                                [&](const library::Entry& e) { return e.id == wanted; }) -
                   view.results.begin();
        };
        // index_of gives results.size() for an id that is not listed.
        auto from = index_of(*view.anchor), to = index_of(id);
        // With the anchor no longer listed, the run shrinks to the clicked row alone.
        if (from == long(view.results.size())) from = to;
        // A run may go upwards: anchor at row 6 and a click on row 2 chooses rows 2 to 6.
        if (from > to) std::swap(from, to);
        view.marked.clear();
        for (auto i = from; i <= to && i < long(view.results.size()); ++i) view.marked.push_back(view.results[size_t(i)].id);
    } else {
        // A Ctrl click moves the anchor to its row even when it takes that row away.
        view.anchor = id;
        if (auto at = std::find(view.marked.begin(), view.marked.end(), id); at != view.marked.end())
            view.marked.erase(at);
        else
            view.marked.push_back(id);
    }
    view.selected = id;
    // Keeps `selected` among the marked rows. If the click took its own row away, the last one
    // marked takes over; if none is left, nothing is selected.
    if (std::find(view.marked.begin(), view.marked.end(), id) == view.marked.end())
        view.selected = view.marked.empty() ? std::nullopt : std::optional<int64_t>(view.marked.back());
}

void mark_all(EditorApp& app) {
    LibraryView& view = app.library;
    view.marked.clear();
    for (const auto& e : view.results) view.marked.push_back(e.id);
    // A selection made earlier is kept; the first row is taken only when there is none.
    if (!view.selected && !view.marked.empty()) view.selected = view.marked.front();
}

std::vector<int64_t> marked_entries(const EditorApp& app) {
    const LibraryView& view = app.library;
    std::vector<int64_t> ids;
    // Walking the results rather than `marked` gives the list's order and leaves out ids that a
    // narrower search no longer shows.
    for (const auto& e : view.results)
        if (std::find(view.marked.begin(), view.marked.end(), e.id) != view.marked.end()) ids.push_back(e.id);
    return ids;
}

namespace {

// Each chosen entry in turn, as one step undo takes back; the first error is
// said and ends it.
template <class Change>
bool for_each_marked(EditorApp& app, const std::string& label, bool takes_files, Change change) {
    return session::change_library(app.session, label, marked_entries(app), takes_files, change);
}

}  // namespace

void favourite_marked(EditorApp& app) {
    // Counted before the change, as the label needs the number first and the message repeats it.
    const size_t n = marked_entries(app).size();
    if (for_each_marked(app, "Favourite " + std::to_string(n) + " programs", false,
                        [](library::Library& lib, int64_t id) { return lib.set_favourite(id, true); }))
        say(app, params::StatusKind::plain, std::to_string(n) + " programs are favourites.");
}

void tag_marked(EditorApp& app, const std::string& text) {
    const auto added = split_tags(text);
    // Text of only commas and blanks gives no tags, so no step is made.
    if (added.empty()) return;
    const size_t n = marked_entries(app).size();
    const bool whole = for_each_marked(app, "Tag " + std::to_string(n) + " programs", false,
                                       [&](library::Library& lib, int64_t id) -> std::optional<std::string> {
        const auto entry = lib.entry(id);
        // An entry that is not found counts as no error, so the remaining ones still get their
        // tags.
        if (!entry) return std::nullopt;
        auto tags = entry->tags;
        // The entry's own tags go in with the added ones, because set_tags is handed the full
        // list.
        tags.insert(tags.end(), added.begin(), added.end());
        return lib.set_tags(id, tags);
    });
    // After an error the typed tags stay in their field.
    if (whole) {
        say(app, params::StatusKind::plain, "Tagged " + std::to_string(n) + " programs " + join_tags(added) + ".");
        app.library.marked_tags_text.clear();
    }
}

void trash_marked(EditorApp& app) {
    LibraryView& view = app.library;
    const size_t n = marked_entries(app).size();
    if (for_each_marked(app, "Move " + std::to_string(n) + " programs to the trash", true,
                        [](library::Library& lib, int64_t id) { return lib.remove(id); })) {
        say(app, params::StatusKind::plain, "Moved " + std::to_string(n) + " programs to the trash.");
        // The rows are gone from the library, so their ids are dropped; after an error the choice
        // stays as it was.
        view.marked.clear();
        view.selected.reset();
    }
}

void export_marked(EditorApp& app, bool into_folder) {
    // The ids are collected first, so no dialog opens when nothing is chosen.
    const auto ids = marked_entries(app);
    if (ids.empty()) return;
    const auto to = into_folder ? app.platform.dialogs->choose_folder("Export to folder")
                                : app.platform.dialogs->save("Programs.syx", FileFilter{"SysEx", "syx"});
    if (to) session::export_programs(app.session, ids, *to, into_folder);
}

namespace {

// A folder of the library as typed: without slashes or spaces at its ends.
std::string typed_folder(std::string where) {
    while (!where.empty() && (where.back() == '/' || where.back() == ' ')) where.pop_back();
    while (!where.empty() && (where.front() == '/' || where.front() == ' ')) where.erase(where.begin());
    // " /Bass/Sub/ " becomes "Bass/Sub"; slashes and spaces inside stay. "/" becomes empty, which
    // move_entries takes as the top folder and rename_folder ignores.
    return where;
}

}  // namespace

void move_entries(EditorApp& app, const std::vector<int64_t>& ids, const std::string& folder) {
    const std::string where = typed_folder(folder);
    if (ids.empty()) return;
    // Also the start of the closing message: three ids and "Live set" give Move 3 programs to
    // "Live set".
    const std::string label = "Move " + (ids.size() == 1 ? std::string("a program") : std::to_string(ids.size()) + " programs") +
                              " to " + (where.empty() ? std::string("the top folder") : "\"" + where + "\"");
    if (session::change_library(app.session, label, ids, false,
                                [&](library::Library& lib, int64_t id) { return lib.move_to(id, where); })) {
        say(app, params::StatusKind::plain, label + ": done.");
        app.library.move_folder_text.clear();
    }
}

void rename_folder(EditorApp& app, const std::string& from, const std::string& to) {
    const auto& library = app.session.library.library;
    if (!library) return;
    const std::string where = typed_folder(to);
    if (where.empty() || where == from) return;
    // rename_folder returns a text when it fails, so a value here is the error.
    if (const auto failed = library->rename_folder(from, where)) {
        say(app, params::StatusKind::error, *failed);
        return;
    }
    // The rename goes straight to the library, not through session::change_library, so the count
    // is raised here; library_hits relies on it too.
    ++app.session.library.changes;
    // Renaming "Bass" to "Low" turns a shown "Bass/Sub" into "Low/Sub"; the slash added in the
    // test keeps "Bassoon" out.
    LibraryView& view = app.library;
    // The list shows the folder under its new name when it showed it (or a
    // folder inside it) before.
    if (view.folder == from || view.folder.rfind(from + "/", 0) == 0) view.folder = where + view.folder.substr(from.size());
    view.stale = true;
    say(app, params::StatusKind::success, "Renamed the folder \"" + from + "\" to \"" + where + "\".");
}

std::vector<int64_t> dragged_rows(const EditorApp& app, int64_t row) {
    const auto marked = marked_entries(app);
    if (std::find(marked.begin(), marked.end(), row) != marked.end()) return marked;
    return {row};
}

void toggle_favourite(EditorApp& app, int64_t id) {
    const auto& library = app.session.library.library;
    if (!library) return;
    // Label and new value both come from this one reading, so the callback sets a fixed value
    // rather than flipping whatever it finds.
    const auto entry = library->entry(id);
    if (!entry) return;
    session::change_library(app.session, (entry->favourite ? "Unfavourite \"" : "Favourite \"") + entry->name + "\"",
                            {id}, false,
                            [&](library::Library& lib, int64_t at) { return lib.set_favourite(at, !entry->favourite); });
}

void delete_entry(EditorApp& app, int64_t id) {
    LibraryView& view = app.library;
    const auto& library = app.session.library.library;
    if (!library) return;
    // Read before the removal, because the message afterwards still needs the name and whether the
    // file was missing.
    const auto entry = library->entry(id);
    if (!entry) return;
    const std::string label =
        (entry->missing ? "Remove \"" + entry->name + "\" from the library" : "Move \"" + entry->name + "\" to the trash");
    if (session::change_library(app.session, label, {id}, true,
                                [](library::Library& lib, int64_t at) { return lib.remove(at); })) {
        say(app, params::StatusKind::plain,
            entry->missing ? "Removed \"" + entry->name + "\" from the library (its file was already gone)."
                           : "Moved \"" + entry->name + "\" to the trash.");
        // Another entry selected meanwhile stays selected.
        if (view.selected == id) view.selected.reset();
    }
}

// ---- backup -------------------------------------------------------------

std::string backup_progress_text(const EditorApp& app) {
    if (!app.session.backup.run) return {};
    const auto progress = app.session.backup.run->progress();
    std::string line = "Backing up: reading " + progress.current;
    if (progress.seconds_left) {
        // Rounded to the nearest second before it is split: 189.6 becomes 190, shown as "3 min 10
        // s"; under 60 the minutes are left out.
        const int s = int(*progress.seconds_left + 0.5);
        line += " · about " + (s >= 60 ? std::to_string(s / 60) + " min " : "") + std::to_string(s % 60) + " s left";
    }
    return line;
}

void ask_backup(EditorApp& app) {
    // The question is put only when a backup could start: a library open, none running and the
    // unit connected.
    if (!app.session.library.library || app.session.backup.running() || !app.session.connected()) return;
    app.library.backup_step = BackupStep::asking;
}

void start_backup(EditorApp& app, bool keep_current_first) {
    // A run that did not start closes the question; one that did is moved on to its report by
    // library_frame.
    app.library.backup_step =
        session::start_backup(app.session, keep_current_first) ? BackupStep::running : BackupStep::none;
}

}  // namespace app
