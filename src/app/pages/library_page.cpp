// The LIBRARY page: search, the list of programs, the selected program's
// details, and the backup of the unit's user programs.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <functional>
#include <utility>
#include <tuple>

#include "app/edit_guard.hpp"
#include "app/library_view.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/pages.hpp"
#include "params/programs.hpp"
#include "params/values.hpp"
#include "session/put_on.hpp"
#include "util/files.hpp"

namespace app {

namespace {

// Draws the whole page each frame from app.library, the view's state, and app.session, which holds
// the library, its running job, the backup and the restore. Widgets mostly set flags or call view
// functions: a changed filter marks the results stale and they are fetched again at the start of
// the next frame, and a request to scroll waits until the row is drawn. The list, the folder tree
// and the details share one selection and one set of marked rows. Backup, restore and putting on a
// slot each have a popup.
constexpr float details_width = 300.0f;
constexpr float search_width = 340.0f;
// Given both to the list clipper and to each table row. The two must agree, or the clipper works
// out the wrong rows for a scroll position.
constexpr float row_height = 24.0f;
constexpr float message_size = 12.5f;
constexpr Rgb star_colour{0xFFB23F};
// ImGui uses a popup's name as its ID, and for the two modal windows it is also the title shown,
// so opening, testing and drawing must all use the same constant.
constexpr const char* backup_popup = "Back up the JD-Xi";
constexpr const char* put_on_popup = "Put on a user slot";
// The type that ties the list's drag source to the tree's drop targets; ImGui accepts a payload
// only when both name the same type.
constexpr const char* rows_payload = "SYNTHDESK_ROWS";
constexpr const char* restore_popup = "Restore a backup";

Rgb accent() { return tab_info(Tab::Library).colour; }

// Plain leaves the switch and gets the muted colour, as would a value outside the enum. With no
// default case a compiler can warn when a kind is added.
Rgb kind_colour(params::StatusKind kind) {
    switch (kind) {
        case params::StatusKind::success: return colour::success;
        case params::StatusKind::error: return colour::error;
        case params::StatusKind::plain: break;
    }
    return colour::muted;
}

constexpr const char* missing_label = "file missing";

constexpr const char* offline_audition_text =
    "The JD-Xi is not connected: a click shows the program on the pages; connect it to hear it.";

// The last item's tooltip (also while it is disabled): what it does with
// the unit, or that the unit must be connected for it.
void unit_tooltip(const EditorApp& app, const char* connected, const char* offline) {
    // Must be called straight after the item it explains, since the hover test looks at the last
    // item drawn.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", app.session.connected() ? connected : offline);
}

// A text field over a std::string, as long as the text wants.
bool text_field(const char* id, const char* hint, std::string& value, float width, ImGuiInputTextFlags flags = 0) {
    ImGui::SetNextItemWidth(width);
    // This overload takes the string itself and lets ImGui resize it while typing, so the text has
    // no fixed limit here.
    return ImGui::InputTextWithHint(id, hint, &value, flags);
}

// The program's name as the unit keeps it: at most name_chars characters,
// the field takes no more.
bool name_text_field(const char* id, std::string& value, float width) {
    // One byte more than the name may have, for the terminating zero. A longer value is cut in the
    // copy only.
    char buffer[params::name_chars + 1];
    std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
    ImGui::SetNextItemWidth(width);
    const bool changed =
        ImGui::InputTextWithHint(id, "Program name", buffer, sizeof buffer, ImGuiInputTextFlags_CharsUppercase);
    // The value is written back only after an edit, so showing an over-long name does not shorten
    // it.
    if (changed) value = buffer;
    return changed;
}

// "Name · 3 of 12 characters left".
std::string name_label(const std::string& name) {
    // The cap keeps the unsigned subtraction from wrapping. With a limit of 12, a name of 9 leaves
    // 3, and one of 15 leaves 0 instead of a huge number.
    const size_t used = std::min(name.size(), params::name_chars);
    return "Name \xC2\xB7 " + std::to_string(params::name_chars - used) + " of " + std::to_string(params::name_chars) +
           " characters left";
}

void toolbar(EditorApp& app) {
    LibraryView& view = app.library;
    const bool ready = app.session.library.library != nullptr;
    if (view.focus_search) {
        // Applies to the next widget, the search field, so nothing may come between them. The flag
        // is cleared at once, or the field would take the keyboard back in each frame.
        ImGui::SetKeyboardFocusHere();
        view.focus_search = false;
    }
    // The results are not searched here: stale makes draw_library_page refresh them at the start
    // of the next frame. The other filters on this page work the same way.
    if (text_field("##library_search", "Search names, tones, tags, notes", view.query, search_width)) view.stale = true;
    // Down goes from the field into the results, at the first one.
    if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)) && !view.results.empty()) {
        // The field gives up the keyboard first. While it stays active, list_keys returns early
        // and the next arrow press would not move through the list.
        ImGui::ClearActiveID();
        select_entry(app, view.results.front().id, true);
        view.scroll_to_selected = true;
    }
    app.probe("library:search");
    ImGui::SameLine();
    if (pill_button(view.favourites_only ? "\xE2\x98\x85 Favourites" : "\xE2\x98\x86 Favourites", view.favourites_only,
                    accent(), ImVec2(0, 0))) {
        view.favourites_only = !view.favourites_only;
        view.stale = true;
    }
    app.probe("library:favourites");
    if (app.session.library.library) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text(app.fonts, Face::proportional, text_size::small, colour::muted, results_count_text(app));
        app.probe("library:count");
    }
    for (const auto& [tag, count] : view.tags) {
        // The pill is drawn as it was before the click, and the click then flips it: a tag in the
        // filter is removed, any other is added.
        const bool on = std::find(view.tag_filter.begin(), view.tag_filter.end(), tag) != view.tag_filter.end();
        ImGui::SameLine();
        // Starts a new line when fewer than 80 pixels are left after the last pill. The test is a
        // fixed threshold and does not measure the pill to come.
        if (ImGui::GetContentRegionAvail().x < 80.0f) ImGui::NewLine();
        if (pill_button(tag + " " + std::to_string(count), on, accent(), ImVec2(0, 0))) {
            if (on)
                std::erase(view.tag_filter, tag);
            else
                view.tag_filter.push_back(tag);
            view.stale = true;
        }
        app.probe("library:tag:" + tag);
    }

    space(6.0f);
    // Without an open library, or while a library job runs, this whole row of actions is disabled,
    // the change of folder included.
    ImGui::BeginDisabled(!ready || app.session.library.job.has_value());
    if (ImGui::Button("Save current to library")) save_current_to_library(app);
    app.probe("library:save_current");
    ImGui::SameLine();
    if (ImGui::Button("Import folder…"))
        if (auto folder = app.platform.dialogs->choose_folder("Import folder")) import_folder(app, *folder);
    app.probe("library:import");
    ImGui::SameLine();
    // A second condition inside the first: backup and restore also need the unit and no backup in
    // progress. ImGui adds nested disabled blocks together, so the inner one cannot enable what
    // the outer one disables.
    ImGui::BeginDisabled(!app.session.connected() || app.session.backup.run != nullptr);
    if (ImGui::Button("Back up all user programs")) ask_backup(app);
    app.probe("library:backup");
    unit_tooltip(app, "Reads E01 … H64 into a folder of the library.", "Connect the JD-Xi to back it up.");
    ImGui::SameLine();
    if (ImGui::Button("Restore backup\xE2\x80\xA6")) ask_restore(app);
    app.probe("library:restore");
    unit_tooltip(app,
                 "Puts a backup's programs back on their slots, one at a time (you press WRITE on the JD-Xi for each).",
                 "Connect the JD-Xi to put programs back on it.");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Change folder…"))
        if (auto folder = app.platform.dialogs->choose_folder("Library folder")) change_library_folder(app, *folder);
    app.probe("library:folder");
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The folder is shown only if there is one, as UTF-8, which is what ImGui expects whatever the
    // platform's own path encoding is.
    if (const auto folder = session::library_folder(app.session))
        text(app.fonts, Face::proportional, text_size::small, colour::faint, util::path_utf8(*folder));
}

// The backup's progress while it runs, with its Cancel.
void backup_line(EditorApp& app) {
    if (!app.session.backup.run) return;
    text(app.fonts, Face::proportional, message_size, colour::muted, backup_progress_text(app));
    ImGui::SameLine();
    // One snapshot serves both the bar and its text, so the two agree even while the backup moves
    // on.
    const auto progress = app.session.backup.run->progress();
    char overlay[32];
    std::snprintf(overlay, sizeof overlay, "%zu / %zu", progress.done, progress.total);
    // A total of zero, before the amount is known, shows an empty bar and avoids dividing by zero.
    // With 64 of 256 done the bar stands at 0.25.
    ImGui::ProgressBar(progress.total ? float(progress.done) / float(progress.total) : 0.0f, ImVec2(240.0f, 0.0f), overlay);
    app.probe("library:backup_progress");
    ImGui::SameLine();
    // Cancelling is a request and the run may still take a while to end, so the button is disabled
    // once it has been made.
    ImGui::BeginDisabled(app.session.backup.run->cancelled());
    if (ImGui::SmallButton("Cancel backup")) session::cancel_backup(app.session);
    ImGui::EndDisabled();
    app.probe("library:backup_cancel");
}

// Stacks up to four kinds of line: the backup's progress, the library job's, the last message with
// its Undo, and the audition hint. Each appears only while it has something to say, so the list
// below moves up when they go.
void job_line(EditorApp& app) {
    session::LibraryHold& hold = app.session.library;
    backup_line(app);
    if (hold.job) {
        // The counters are loaded once into locals, because the job may be counting on another
        // thread and the text and the bar should show the same moment.
        const size_t done = hold.job->done->load(), total = hold.job->total->load();
        text(app.fonts, Face::proportional, message_size, colour::muted, hold.job->title);
        ImGui::SameLine();
        char overlay[64];
        std::snprintf(overlay, sizeof overlay, "%zu / %zu", done, total);
        ImGui::SetNextItemWidth(240.0f);
        // Until the total is known the bar is empty and has no text, so "0 / 0" is not shown.
        ImGui::ProgressBar(total ? float(done) / float(total) : 0.0f, ImVec2(240.0f, 0.0f), total ? overlay : "");
        ImGui::SameLine();
        // Only raises a flag for the job to see. The job and this line stay until the job itself
        // has ended.
        if (ImGui::SmallButton("Cancel")) hold.job->cancel->store(true);
        app.probe("library:job_cancel");
    }
    if (!hold.open_error.empty())
        text(app.fonts, Face::proportional, message_size, colour::error, hold.open_error);
    // Something to undo is enough to keep the line, so the button remains even after the message
    // has been cleared.
    if (!hold.message.empty() || !hold.undo.empty()) {
        // What was done to the library's programs can be taken back (Ctrl+Z too).
        if (!hold.undo.empty()) {
            if (ImGui::SmallButton("Undo")) session::undo_library(app.session);
            // Names the newest step, the last in the undo list. It is read after the button has
            // acted, so it is reached only if the button is still hovered.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Undo %s (Ctrl+Z)", hold.undo.back().label.c_str());
            app.probe("library:undo");
            ImGui::SameLine();
        }
        ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x);
        // The text is drawn with explicit colour and wrap settings because a message can be longer
        // than the page is wide.
        ImGui::PushStyleColor(ImGuiCol_Text, kind_colour(hold.message_kind).vec4());
        ImGui::TextUnformatted(hold.message.c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    if (app.session.sound.auditioning()) {
        const std::string line = "Auditioning " + app.session.sound.audition_label() +
                                 ": Enter or a double click makes it your sound, Esc goes back to yours.";
        text(app.fonts, Face::proportional, message_size, accent(), line);
        app.probe("library:auditioning");
    }
}

// Up, Down, Enter and Escape over the list, while no field has the keyboard.
void list_keys(EditorApp& app) {
    LibraryView& view = app.library;
    // Typing must not move the selection, and an empty list has no row to move to; the index
    // arithmetic below relies on at least one result. An open backup or restore window takes the
    // keys for itself.
    if (ImGui::GetIO().WantTextInput || view.results.empty() || ImGui::IsPopupOpen(backup_popup) ||
        ImGui::IsPopupOpen(restore_popup) || ImGui::IsPopupOpen(put_on_popup))
        return;
    int step = 0;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) step = 1;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) step = -1;
    if (step) {
        // Gives the end of the list when nothing is selected, or when the selected program is not
        // among the current results.
        auto at = std::find_if(view.results.begin(), view.results.end(),
                               [&](const library::Entry& e) { return view.selected && e.id == *view.selected; });
        // Up from the first result goes back to the search field.
        if (step < 0 && at == view.results.begin()) {
            // The toolbar has been drawn already in this frame, so the search field takes the
            // keyboard in the next one.
            view.focus_search = true;
            return;
        }
        // Without a selected row, Down goes to the first result and Up to the last. Otherwise the
        // step is clamped: among ten results, Down on index 9 stays at 9. The arithmetic is signed
        // so that index 0 with a step of -1 does not wrap.
        long index = at == view.results.end() ? (step > 0 ? 0 : long(view.results.size()) - 1)
                                              : std::clamp(long(at - view.results.begin()) + step, 0L,
                                                           long(view.results.size()) - 1);
        select_entry(app, view.results[size_t(index)].id, true);
        view.scroll_to_selected = true;
    }
    if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A))) mark_all(app);
    // With two or more rows marked, Enter does nothing, as it would be unclear which of them
    // should become the sound.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && view.selected && view.marked.size() < 2) keep_entry(app);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        // Escape drops the marked rows together with the audition, so the details go back from the
        // group's card to the single program.
        view.marked.clear();
        leave_library(app);
    }
}

// The list and, when it is empty, what to do about it: one group of the
// size given, so the details stand beside it and nothing is pushed below.
void entry_list(EditorApp& app, ImVec2 size) {
    LibraryView& view = app.library;
    // An empty result is worth explaining only when the library is open and no job is at work,
    // because a running import may be about to fill it.
    const bool says_empty = view.results.empty() && app.session.library.library && !app.session.library.job;
    ImGui::BeginGroup();
    // Makes room for the message inside the given size. At a height of 400 and an item spacing of
    // 4 the table gets 400 - 37.5 - 4 = 358.5; very small heights stop at two rows, 48.
    if (says_empty) size.y = std::max(row_height * 2, size.y - message_size * 3.0f - ImGui::GetStyle().ItemSpacing.y);
    // ScrollY is what makes the given height hold and lets the header row stay in place.
    // SortTristate allows the third state, no sorting at all, which the code below turns back into
    // the search's order.
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                      ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingStretchProp |
                                      ImGuiTableFlags_Sortable | ImGuiTableFlags_SortTristate;
    // Five colours are pushed here and popped together behind the table, outside the if, so the
    // count stays balanced when BeginTable returns false.
    ImGui::PushStyleColor(ImGuiCol_TableRowBg, colour::page_fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, colour::idle_fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_Header, mix(accent(), colour::page_fill, 0.7).vec4());
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour::hover_fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, mix(accent(), colour::page_fill, 0.6).vec4());
    if (ImGui::BeginTable("##library_list", 8, flags, size)) {
        // Keeps the header row in view while the rows scroll. It has to be set before the first
        // row is begun.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, 22.0f);
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 1.3f);
        ImGui::TableSetupColumn("Digital 1", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Digital 2", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Analog", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Drums", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Source", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Tags", ImGuiTableColumnFlags_WidthStretch, 0.9f);
        // A click on a header sorts by it, again the other way, a third time
        // back to the best match first.
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
        // The headers are drawn one by one, not with ImGui's single call for the row, so that each
        // can be probed by its name.
        for (int column = 0; column < ImGui::TableGetColumnCount(); ++column) {
            ImGui::TableSetColumnIndex(column);
            const char* name = ImGui::TableGetColumnName(column);
            ImGui::TableHeader(name);
            app.probe(std::string("library:column:") + name);
        }
        if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs(); specs && specs->SpecsDirty) {
            // No sort spec means the third click, stored as -1. The index counts all columns, with
            // the star column as 0 and Name as 1, so moving a column changes what a stored number
            // means.
            view.sort_column = specs->SpecsCount > 0 ? specs->Specs[0].ColumnIndex : -1;
            view.sort_descending = specs->SpecsCount > 0 && specs->Specs[0].SortDirection == ImGuiSortDirection_Descending;
            // ImGui leaves clearing this to the caller; if it stayed set, the results would be
            // sorted again in each frame.
            specs->SpecsDirty = false;
            // Back to the search's own order, or sorted anew.
            if (view.sort_column < 0)
                view.stale = true;
            else
                sort_results(view);
        }
        ImGuiListClipper clipper;
        // With a fixed row height the clipper needs no measured row and runs the loop below only
        // for the rows in view, which keeps a large library cheap to draw.
        clipper.Begin(int(view.results.size()), row_height);
        // The selected row is drawn even when scrolled away, to be scrolled to.
        auto selected_index = std::find_if(view.results.begin(), view.results.end(), [&](const library::Entry& e) {
            return view.selected && e.id == *view.selected;
        });
        // The range has to be given before the first Step. Without it a row far outside the view
        // would not be drawn, and the scroll request inside its loop pass would not be reached.
        if (view.scroll_to_selected && selected_index != view.results.end())
            clipper.ForceDisplayRangeByIndices(int(selected_index - view.results.begin()),
                                               int(selected_index - view.results.begin()) + 1);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const library::Entry& e = view.results[size_t(i)];
                ImGui::TableNextRow(0, row_height);
                // Names need not be unique, so the entry's id separates the star buttons and rows
                // of programs that are called the same.
                ImGui::PushID(int(e.id));
                ImGui::TableSetColumnIndex(0);
                ImGui::PushStyleColor(ImGuiCol_Text, (e.favourite ? star_colour : colour::faint).vec4());
                if (ImGui::SmallButton(e.favourite ? "\xE2\x98\x85" : "\xE2\x98\x86")) toggle_favourite(app, e.id);
                ImGui::PopStyleColor();
                ImGui::TableSetColumnIndex(1);
                // The selected row and the marked rows look alike, since both are highlighted
                // through the same flag.
                const bool selected = (view.selected && *view.selected == e.id) ||
                                      std::find(view.marked.begin(), view.marked.end(), e.id) != view.marked.end();
                // A program whose file is gone for now stays listed, dimmed.
                ImGui::PushStyleColor(ImGuiCol_Text, (e.missing ? colour::faint : colour::amber).vec4());
                // The row spans all columns, and the overlap flag lets the star button in the
                // first column still take its own clicks. The height is 4 less than the row's to
                // stay inside it.
                if (ImGui::Selectable(e.name.c_str(), selected,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                          ImGuiSelectableFlags_AllowItemOverlap,
                                      ImVec2(0, row_height - 4.0f))) {
                    const ImGuiIO& io = ImGui::GetIO();
                    if (io.KeyCtrl || io.KeyShift) {
                        // A click with Ctrl or Shift only changes the marked rows; Shift is passed
                        // on to ask for a run instead of a single row. The selection is not
                        // touched here.
                        mark_entry(app, e.id, io.KeyShift);
                    } else if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                        view.marked.clear();
                        // The first click of a double click has already gone through the branch
                        // below, so the program is usually playing by now; the last argument
                        // avoids starting it again, and keep_entry then makes it the user's sound.
                        select_entry(app, e.id, !app.session.sound.auditioning());
                        keep_entry(app);
                    } else {
                        view.marked.clear();
                        // A plain click sets the row from which a later Shift+click counts its
                        // run.
                        view.anchor = e.id;
                        // A missing file cannot be played, so the program is selected, for its
                        // details, without an audition.
                        select_entry(app, e.id, !e.missing);
                    }
                }
                ImGui::PopStyleColor();
                // Dragged onto a folder of the tree: moved there (the chosen
                // rows with it, when it is among them).
                if (ImGui::BeginDragDropSource()) {
                    view.dragged = dragged_rows(app, e.id);
                    // The payload carries no bytes: the ids wait in view.dragged, filled just
                    // above, and the drop target in folder_tree takes them from there.
                    ImGui::SetDragDropPayload(rows_payload, nullptr, 0);
                    ImGui::TextUnformatted(view.dragged.size() == 1 ? e.name.c_str()
                                                                     : (std::to_string(view.dragged.size()) + " programs").c_str());
                    ImGui::EndDragDropSource();
                }
                app.probe("library:row:" + e.name);
                if (selected && view.scroll_to_selected) {
                    ImGui::SetScrollHereY();
                    view.scroll_to_selected = false;
                }
                // The four tones fill columns 2 to 5 in the order in which the table's columns
                // were set up, Digital 1 first and Drums last.
                for (int t = 0; t < 4; ++t) {
                    ImGui::TableSetColumnIndex(2 + t);
                    ImGui::TextUnformatted(e.tones[size_t(t)].c_str());
                }
                ImGui::TableSetColumnIndex(6);
                ImGui::PushStyleColor(ImGuiCol_Text, colour::muted.vec4());
                // The source gives way to the notice while the file is missing.
                ImGui::TextUnformatted(e.missing ? missing_label : e.source.c_str());
                ImGui::TableSetColumnIndex(7);
                ImGui::TextUnformatted(join_tags(e.tags).c_str());
                ImGui::PopStyleColor();
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleColor(5);
    if (says_empty) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x);
        ImGui::PushStyleColor(ImGuiCol_Text, colour::faint.vec4());
        ImGui::PushFont(app.fonts.get(Face::proportional, message_size));
        // Tells an empty library from a search with no match by looking at the query, the tags and
        // the favourites. The chosen folder is not part of this test.
        ImGui::TextUnformatted(view.query.empty() && view.tag_filter.empty() && !view.favourites_only
                                   ? "The library is empty. Read the JD-Xi, load or save a .syx, import a folder or "
                                     "drop files here."
                                   : "Nothing matches.");
        ImGui::PopFont();
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        app.probe("library:empty");
    }
    ImGui::EndGroup();
}

// A titled text field with its button beside it: true when the button is
// pressed or Enter ends the typing. Probed as `key` and `key` + "_button".
bool field_with_button(EditorApp& app, const char* title, const char* hint, std::string& value, const char* button,
                       float width, const std::string& key) {
    text(app.fonts, Face::proportional, text_size::small, colour::faint, title);
    const float button_width = 60.0f;
    // The field takes what the button of 60 and the spacing leave over, so the pair fills the
    // given width. The key gives the field its ID, so two fields in the same place need different
    // keys.
    text_field(("##" + key).c_str(), hint, value, width - button_width - ImGui::GetStyle().ItemSpacing.x);
    // Deactivation alone also happens on a click elsewhere or on Tab; asking for Enter in the same
    // frame accepts the text only when the user meant to finish. This must be read before the
    // button becomes the last item.
    const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    app.probe(key);
    ImGui::SameLine();
    const bool pressed = ImGui::Button(button, ImVec2(button_width, 0.0f));
    app.probe(key + "_button");
    // An empty text is never accepted, so the callers can act on a true result without testing it
    // again.
    return (pressed || entered) && !value.empty();
}

// A folder of the library to move the programs into (typed; made when new).
void move_field(EditorApp& app, const std::vector<int64_t>& ids, float width) {
    LibraryView& view = app.library;
    if (field_with_button(app, "Move to folder (a new name makes one)", "Live set", view.move_folder_text, "Move", width,
                          "library:move_folder"))
        move_entries(app, ids, view.move_folder_text);
}

// Several rows chosen: what is done to all of them at once.
void marked_details(EditorApp& app, const std::vector<int64_t>& ids) {
    // Works on the ids that details has looked up for this frame. The favourite, trash, tag and
    // export actions take their rows from the view's marks instead, while the move gets the ids
    // passed to it.
    LibraryView& view = app.library;
    const float width = details_width - card_frame_extra;
    card(app, std::to_string(ids.size()) + " programs chosen", accent(), width, [&] {
        note(app, "Ctrl+click adds or takes away one, Shift+click a run of them, Ctrl+A every one listed.", width);
        space(4.0f);
        // Acts on all the marked rows in one call, which leaves the handling of the group to the
        // view function.
        if (ImGui::Button("\xE2\x98\x85 Favourite all")) favourite_marked(app);
        app.probe("library:marked_favourite");
        ImGui::SameLine();
        if (ImGui::Button(("Move " + std::to_string(ids.size()) + " to trash").c_str())) trash_marked(app);
        app.probe("library:marked_trash");
        space(8.0f);
        if (field_with_button(app, "Add tags (separated by commas)", "bass, live", view.marked_tags_text, "Add", width,
                              "library:marked_tags"))
            tag_marked(app, view.marked_tags_text);
        space(8.0f);
        move_field(app, ids, width);
        space(8.0f);
        // The second argument chooses the form: false for one file holding all the programs, true
        // for a folder.
        if (ImGui::Button("Export as one .syx\xE2\x80\xA6")) export_marked(app, false);
        app.probe("library:export_file");
        if (ImGui::Button("Export to a folder\xE2\x80\xA6")) export_marked(app, true);
        app.probe("library:export_folder");
    });
}

// Declared ahead because details draws this button in the middle of its card while the body
// follows further down.
void put_on_button(EditorApp& app, const library::Entry& entry);

void details(EditorApp& app) {
    LibraryView& view = app.library;
    // Two or more marked rows replace the single program's card. A single mark is not enough, and
    // the card then follows the selection.
    if (const auto ids = marked_entries(app); ids.size() > 1) {
        marked_details(app, ids);
        return;
    }
    std::optional<library::Entry> entry;
    // Looked up anew in each frame, so the card shows changes made elsewhere, and a program that
    // has left the library gives no entry and so the hint below.
    if (app.session.library.library && view.selected) entry = app.session.library.library->entry(*view.selected);
    card(app, "Program", accent(), details_width - card_frame_extra, [&] {
        if (!entry) {
            note(app,
                 app.session.connected()
                     ? "Choose a program: a click plays it on the JD-Xi, Enter makes it your sound."
                     : "Choose a program: a click shows it on the pages, Enter makes it your sound. "
                       "Connect the JD-Xi to hear it.",
                 details_width - card_frame_extra);
            return;
        }
        // The three text fields are filled only when another program is chosen. Filling them in
        // each frame would overwrite what the user is typing.
        if (view.details_for != entry->id) {
            view.details_for = entry->id;
            view.name_text = entry->name.substr(0, params::name_chars);
            view.tags_text = join_tags(entry->tags);
            view.notes_text = entry->notes;
        }
        const float width = details_width - card_frame_extra;
        text(app.fonts, Face::proportional, text_size::small, colour::faint, name_label(view.name_text));
        app.probe("library:name_left");
        name_text_field("##lib_name", view.name_text, width);
        // Saves when an edited field is left, not at each key press. The tags and notes below use
        // the same rule and the same call.
        if (ImGui::IsItemDeactivatedAfterEdit()) apply_details(app);
        app.probe("library:name");
        // What to do with it first: reachable without scrolling at every size.
        space(4.0f);
        if (ImGui::Button(entry->favourite ? "\xE2\x98\x85 Favourite" : "\xE2\x98\x86 Favourite"))
            toggle_favourite(app, entry->id);
        ImGui::SameLine();
        // A missing file has nothing to put in the trash: the entry (and what
        // was said of it) is what goes.
        if (ImGui::Button(entry->missing ? "Remove from library" : "Move to trash")) delete_entry(app, entry->id);
        app.probe("library:delete");
        space(4.0f);
        if (entry->missing) {
            note(app,
                 "Its file is missing from the library folder (moved out, or not synced here yet). What you said of "
                 "it is kept, and it is back as soon as the file is.",
                 details_width - card_frame_extra);
            app.probe("library:missing");
        } else if (!app.session.connected()) {
            note(app, offline_audition_text, details_width - card_frame_extra);
            app.probe("library:offline");
        }
        // A missing file cannot be loaded, so the button is disabled, but the rest of the card,
        // tags and notes included, can still be edited.
        ImGui::BeginDisabled(entry->missing);
        if (ImGui::Button("Make it my sound")) keep_entry(app);
        ImGui::EndDisabled();
        app.probe("library:keep");
        if (app.session.sound.auditioning()) {
            ImGui::SameLine();
            if (ImGui::Button("Back to my sound")) leave_library(app);
            app.probe("library:back");
        }
        put_on_button(app, *entry);
        space(8.0f);
        text(app.fonts, Face::proportional, text_size::small, colour::faint, "Tags (separated by commas)");
        text_field("##lib_tags", "bass, pad, live", view.tags_text, width);
        if (ImGui::IsItemDeactivatedAfterEdit()) apply_details(app);
        app.probe("library:tags");
        text(app.fonts, Face::proportional, text_size::small, colour::faint, "Notes");
        ImGui::InputTextMultiline("##lib_notes", &view.notes_text, ImVec2(width, 90.0f));
        if (ImGui::IsItemDeactivatedAfterEdit()) apply_details(app);
        app.probe("library:notes");
        // Moving means moving the file, so the field is left out while there is none.
        if (!entry->missing) {
            space(4.0f);
            move_field(app, {entry->id}, width);
        }
        space(4.0f);
        text(app.fonts, Face::proportional, text_size::small, colour::muted, tones_text(*entry));
        text(app.fonts, Face::proportional, text_size::small, colour::faint,
             entry->source + (entry->added.empty() ? "" : " · added " + entry->added));
        // A program can have more than one file in the library, so each of its paths gets a line.
        for (const auto& path : entry->paths)
            text(app.fonts, Face::proportional, text_size::small, colour::faint, util::path_utf8(path));
    });
}

// "Put on E05…": the slot first (the one the program came from when it was
// read from a user slot), then the program is selected, sent and checked.
void put_on_button(EditorApp& app, const library::Entry& entry) {
    LibraryView& view = app.library;
    // The proposed slot is worked out once per program. Repeating it in each frame would undo the
    // user's choice of bank and number in the popup.
    if (view.put_on_for != entry.id) {
        view.put_on_for = entry.id;
        // Only the first three characters of the source are read as a slot, so "E05" followed by
        // more text still counts. A shorter or different text gives no slot, and the unit's
        // current one is considered next.
        const auto from = params::parse_program_label(std::string_view(entry.source).substr(0, 3));
        const unsigned bank = app.session.sound.bank(), program = app.session.sound.program();
        // Three choices in order: the user slot the program came from, the slot selected now if it
        // lies in a user bank, and last the first program of the first user bank. In all three the
        // result is a user slot.
        if (from && params::is_user_bank(from->first))
            std::tie(view.put_bank, view.put_program) = *from;
        else if (params::is_user_bank(bank))
            std::tie(view.put_bank, view.put_program) = std::pair{bank, program};
        else
            std::tie(view.put_bank, view.put_program) = std::pair{params::first_user_bank, 0u};
    }
    // A put that is already running disables the button, as does a backup, because both work on
    // the unit's selected program.
    const bool busy = app.session.put_on && app.session.put_on->running();
    const std::string code = params::program_label(view.put_bank, view.put_program);
    ImGui::BeginDisabled(entry.missing || !app.session.connected() || busy || app.session.backup.running());
    if (ImGui::Button(("Put on " + code + "\xE2\x80\xA6").c_str())) ImGui::OpenPopup(put_on_popup);
    ImGui::EndDisabled();
    app.probe("library:put_on");
    unit_tooltip(app, "Selects a user slot, sends this program and checks it; you store it there with WRITE on the JD-Xi.",
                 "Connect the JD-Xi to put the program on it.");
    // The popup's contents are drawn only while it is open, and EndPopup may be called only when
    // BeginPopup has returned true.
    if (!ImGui::BeginPopup(put_on_popup)) return;
    app.probe("library:put_on_popup");
    text(app.fonts, Face::proportional, text_size::small, colour::faint, "User slot");
    // Starts at the first user bank, so the banks before it cannot be chosen as a target.
    for (unsigned bank = params::first_user_bank; bank < params::bank_count; ++bank) {
        if (bank != params::first_user_bank) ImGui::SameLine();
        if (pill_button(std::string(1, params::bank_info(bank).letter), view.put_bank == bank, accent(), ImVec2(30, 0)))
            view.put_bank = bank;
        app.probe(std::string("library:put_bank:") + params::bank_info(bank).letter);
    }
    // Stored from 0 and shown from 1: program 4 appears as 5. Entries out of range are pulled in,
    // so 0 becomes 1, stored as 0, and 70 becomes 64, stored as 63.
    int number = int(view.put_program) + 1;
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::InputInt("##put_program", &number)) view.put_program = unsigned(std::clamp(number, 1, 64) - 1);
    app.probe("library:put_program");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 300.0f);
    ImGui::TextUnformatted(("Selects " + code + " on the JD-Xi, sends \"" + entry.name +
                            "\" and checks it. To store it in " + code +
                            ", press WRITE on the JD-Xi afterwards: until then " + code + " keeps its program.")
                               .c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button(("Put on " + code).c_str())) {
        const auto& library = app.session.library.library;
        // With no library or no file there is nothing to send. The popup closes in either case.
        if (library && !entry.paths.empty())
            replace_sound(app, PutOnSlot{view.put_bank, view.put_program, library->folder() / entry.paths.front(),
                                         entry.name});
        ImGui::CloseCurrentPopup();
    }
    app.probe("library:put_on_go");
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Words for the list of steps in restore_window. A waiting step has none, so that its row stays
// quiet until something happens to it.
const char* step_word(session::RestoreStep::State state) {
    switch (state) {
        case session::RestoreStep::State::waiting: return "";
        case session::RestoreStep::State::putting: return "sending\xE2\x80\xA6";
        case session::RestoreStep::State::put: return "on the JD-Xi";
        case session::RestoreStep::State::skipped: return "skipped";
        case session::RestoreStep::State::failed: return "failed";
    }
    return "";
}

// Goes with step_word: only done, failed and running steps stand out, while waiting and skipped
// ones share the muted colour.
Rgb step_colour(session::RestoreStep::State state) {
    switch (state) {
        case session::RestoreStep::State::put: return colour::success;
        case session::RestoreStep::State::failed: return colour::error;
        case session::RestoreStep::State::putting: return accent();
        case session::RestoreStep::State::waiting:
        case session::RestoreStep::State::skipped: break;
    }
    return colour::muted;
}

// The walk of a backup back onto the unit: where it stands, what the user
// does next, and the list of what is done.
void restore_window(EditorApp& app) {
    LibraryView& view = app.library;
    // Both are needed, the user's wish to see the window and a restore to show, because the code
    // below dereferences the restore.
    const bool shown = view.restore_open && app.session.restore.has_value();
    // Opened from the state and only when not yet open, so setting restore_open anywhere is enough
    // to bring up the window.
    if (shown && !ImGui::IsPopupOpen(restore_popup)) ImGui::OpenPopup(restore_popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(560.0f, 0.0f));
    if (!ImGui::BeginPopupModal(restore_popup, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
    // The state may have been cleared while the popup was still open. Closing has to happen inside
    // the popup, and EndPopup is still due before leaving.
    if (!shown) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    app.probe("library:restore_window");
    session::Restore& walk = *app.session.restore;
    using State = session::RestoreStep::State;
    ImGui::PushTextWrapPos(540.0f);
    text(app.fonts, Face::proportional, text_size::small, colour::faint,
         util::path_utf8(walk.folder.filename()) + " \xC2\xB7 " + std::to_string(walk.count(State::put)) + " of " +
             std::to_string(walk.steps.size()) + " put back");
    space(4.0f);
    if (!walk.finished()) {
        // The position points at a step only while the walk is unfinished; this line depends on
        // the test above it.
        const session::RestoreStep& step = walk.steps[walk.at];
        const std::string code = params::program_label(step.slot.first, step.slot.second);
        const std::string what = "\"" + step.name + "\" onto " + code;
        // Each state has its own sentence, since the user must know whether to wait, to press
        // WRITE on the unit or to try again. For a failed step the step's own note is shown.
        switch (step.state) {
            case State::waiting: ImGui::TextUnformatted(("Next: " + what + ".").c_str()); break;
            case State::putting: ImGui::TextUnformatted(("Putting " + what + "\xE2\x80\xA6").c_str()); break;
            case State::put:
                ImGui::PushStyleColor(ImGuiCol_Text, colour::success.vec4());
                ImGui::TextUnformatted((code + " holds \"" + step.name + "\" now (checked). Press WRITE on the JD-Xi "
                                        "to store it there, then Next.")
                                           .c_str());
                ImGui::PopStyleColor();
                break;
            case State::failed:
                ImGui::PushStyleColor(ImGuiCol_Text, colour::error.vec4());
                ImGui::TextUnformatted(step.note.c_str());
                ImGui::PopStyleColor();
                break;
            case State::skipped: break;
        }
        app.probe("library:restore_step");
        space(6.0f);
        const bool putting = step.state == State::putting;
        // Sending and going on need the unit and no transfer in progress. The skip and stop
        // buttons below need only the second, so the walk can be left with the unit unplugged.
        ImGui::BeginDisabled(putting || !app.session.connected());
        if (step.state == State::put) {
            // Tested before the next step is read for the label: at index 4 of 5 steps, 4 + 1 is
            // not below 5, so the button says Done and no element past the end is touched.
            const bool last = walk.at + 1 >= walk.steps.size();
            const std::string next =
                last ? std::string("Done")
                     : "Next: " + params::program_label(walk.steps[walk.at + 1].slot.first, walk.steps[walk.at + 1].slot.second);
            if (ImGui::Button(next.c_str())) session::next_restore(app.session);
            app.probe("library:restore_next");
        } else {
            // The same call serves the first attempt and a repeat; only the caption differs.
            if (ImGui::Button(((step.state == State::failed ? "Try again: " : "Put on ") + code).c_str()))
                session::put_restore_step(app.session);
            app.probe("library:restore_put");
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(putting);
        // A step that is on the unit has nothing left to skip, so only the button to go on and
        // Stop remain.
        if (step.state != State::put) {
            if (ImGui::Button("Skip")) session::skip_restore(app.session);
            app.probe("library:restore_skip");
            ImGui::SameLine();
        }
        if (ImGui::Button("Stop")) session::stop_restore(app.session);
        app.probe("library:restore_stop");
        ImGui::EndDisabled();
    } else {
        // When the walk is over, the library's message takes the place of the step's text.
        ImGui::TextUnformatted(app.session.library.message.c_str());
        space(6.0f);
        if (ImGui::Button("Close") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) view.restore_open = false;
        app.probe("library:restore_close");
    }
    ImGui::PopTextWrapPos();
    space(6.0f);
    // What is done, the current step in view.
    const float room = std::max(80.0f, ImGui::GetMainViewport()->WorkSize.y * 0.45f);
    // As tall as its rows need, up to 45 % of the window: in a window 720 high the limit is 324,
    // so 10 steps get 228 and 20 steps, which would need 448, scroll.
    ImGui::BeginChild("##restore_steps", ImVec2(0.0f, std::min(room, 22.0f * float(walk.steps.size()) + 8.0f)), true);
    for (size_t i = 0; i < walk.steps.size(); ++i) {
        const session::RestoreStep& step = walk.steps[i];
        const bool current = i == walk.at;
        text(app.fonts, Face::monospace, text_size::small, current ? accent() : colour::muted,
             params::program_label(step.slot.first, step.slot.second));
        // Fixed positions keep the names and the states in columns whatever the length of the text
        // before them.
        ImGui::SameLine(60.0f);
        text(app.fonts, Face::proportional, text_size::small, current ? colour::amber : colour::muted, step.name);
        ImGui::SameLine(260.0f);
        text(app.fonts, Face::proportional, text_size::small, step_colour(step.state), step_word(step.state));
        // The visibility test looks at the state word just drawn, and the scroll is asked for only
        // when the list can scroll at all and the current step is out of view.
        if (current && ImGui::GetScrollMaxY() > 0 && !ImGui::IsItemVisible()) ImGui::SetScrollHereY();
        if (step.state == State::failed && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", step.note.c_str());
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

// The window follows view.backup_step: asking offers the start, a started backup closes the
// window, and a report opens it again. The buttons change only that step or call start_backup, and
// the popup catches up with it.
void backup_window(EditorApp& app) {
    LibraryView& view = app.library;
    // Asking and the report only: while the backup runs, the library can be
    // browsed and searched (its progress is above the list).
    const bool shown = view.backup_step == BackupStep::asking || view.backup_step == BackupStep::report;
    // Run in each frame, so a step set by other code opens the window without a call of its own.
    if (shown && !ImGui::IsPopupOpen(backup_popup)) ImGui::OpenPopup(backup_popup);
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    if (!ImGui::BeginPopupModal(backup_popup, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
    app.probe("library:backup_window");
    ImGui::PushTextWrapPos(500.0f);
    switch (view.backup_step) {
        case BackupStep::asking: {
            ImGui::TextUnformatted(
                "The backup selects E01 … H64 one by one and reads each into a new folder of the library. "
                "The JD-Xi's temporary program will be replaced: edits you have not saved are lost there.");
            // Tells which slot the unit returns to, read from the session as it stands while the
            // question is shown.
            ImGui::TextUnformatted(("At the end, " + program_label(app.session.sound.bank(), app.session.sound.program()) +
                                    " is selected again.")
                                       .c_str());
            space(8.0f);
            // Both start buttons make the same call; true asks for the current sound to be kept in
            // the library first.
            if (ImGui::Button("Keep my sound in the library, then back up")) start_backup(app, true);
            app.probe("library:backup_keep_first");
            ImGui::SameLine();
            if (ImGui::Button("Back up")) start_backup(app, false);
            app.probe("library:backup_start");
            ImGui::SameLine();
            if (ImGui::Button("Cancel")) view.backup_step = BackupStep::none;
            break;
        }
        case BackupStep::running: break;  // shown above the list, which stays in use
        case BackupStep::report: {
            // A long list of failures scrolls; Close and Escape stay in reach.
            const std::string report = app.session.backup.report.value_or("");
            const float wrap = 500.0f - ImGui::GetStyle().WindowPadding.x;
            // The report's height is measured at the width it will wrap to, because the child
            // window needs its size before the text is drawn.
            const float tall = ImGui::CalcTextSize(report.c_str(), nullptr, false, wrap).y;
            const float room = std::max(60.0f, ImGui::GetMainViewport()->WorkSize.y * 0.6f);
            // A short report gets a box of its own height plus 8, and a long one stops at 60 % of
            // the window: 432 in a window 720 high.
            ImGui::BeginChild("##backup_report", ImVec2(0.0f, std::min(tall + 8.0f, room)));
            ImGui::TextUnformatted(report.c_str());
            ImGui::EndChild();
            space(8.0f);
            if (ImGui::Button("Close") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
                view.backup_step = BackupStep::none;
            app.probe("library:backup_close");
            break;
        }
        case BackupStep::none: break;
    }
    ImGui::PopTextWrapPos();
    // While the backup runs, or once the step is none, an open popup is closed here. A button
    // pressed above takes effect in the next frame, as shown was worked out before it.
    if (!shown) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

// The folders of the library beside the list: every program, the
// favourites, then each folder (Recent, each backup, each import, the user's
// own) with how many programs it holds; a click shows that one.
constexpr float tree_width = 200.0f;
// Changes only the view's filters, folder and favourites_only, and marks the results stale.
// Choosing one node resets the other filter, so two nodes are not lit together. The folders and
// their counts are read as they stand in the view.
void folder_tree(EditorApp& app, ImVec2 size) {
    LibraryView& view = app.library;
    ImGui::BeginChild("##library_folders", size, false);
    // Rows dropped on a folder's node: `dropped` with them (nothing: no drop).
    const auto node = [&](const std::string& label, bool chosen, int depth, const std::string& key,
                          const std::function<void(const std::vector<int64_t>&)>& dropped) {
        // Each level moves the row 12 to the right. For "Gigs/2026" the one slash gives depth 1,
        // and only "2026" is shown.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12.0f * float(depth));
        ImGui::PushStyleColor(ImGuiCol_Text, (chosen ? accent() : colour::muted).vec4());
        const bool clicked = ImGui::Selectable(label.c_str(), chosen);
        ImGui::PopStyleColor();
        // The target is the Selectable just drawn, so this has to follow it directly. Nodes given
        // an empty function, All programs and Favourites, take no drop.
        if (dropped && ImGui::BeginDragDropTarget()) {
            if (ImGui::AcceptDragDropPayload(rows_payload) && !view.dragged.empty())
                dropped(std::exchange(view.dragged, {}));
            ImGui::EndDragDropTarget();
        }
        app.probe("library:folder:" + key);
        // The click is returned rather than handled, because each caller sets different filters.
        return clicked;
    };
    const size_t all = app.session.library.library ? app.session.library.library->size() : 0;
    if (node("All programs (" + std::to_string(all) + ")", view.folder.empty() && !view.favourites_only, 0, "", {})) {
        view.folder.clear();
        view.favourites_only = false;
        view.stale = true;
    }
    if (node("\xE2\x98\x85 Favourites", view.favourites_only && view.folder.empty(), 0, "favourites", {})) {
        view.folder.clear();
        view.favourites_only = true;
        view.stale = true;
    }
    for (const auto& [dir, count] : view.folders) {
        const auto slash = dir.rfind('/');
        const int depth = int(std::count(dir.begin(), dir.end(), '/'));
        const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
        // The full path behind "##" is not shown but is part of the ID, so folders with the same
        // last name under different parents stay separate.
        if (node(name + " (" + std::to_string(count) + ")##" + dir, view.folder == dir, depth, dir,
                 [&, dir = dir](const std::vector<int64_t>& ids) { move_entries(app, ids, dir); })) {
            view.folder = dir;
            view.favourites_only = false;
            view.stale = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s (a right click renames it)", dir.c_str());
        // A right click: the folder's name (and place: "Gigs/2026") as typed.
        if (dir != library::recent_folder_name && ImGui::BeginPopupContextItem(("##rename" + dir).c_str())) {
            // The field is filled only in the popup's first frame; later frames must leave what
            // the user types alone.
            if (ImGui::IsWindowAppearing()) {
                view.folder_name_text = dir;
                ImGui::SetKeyboardFocusHere();
            }
            ImGui::TextUnformatted("Rename the folder");
            ImGui::SetNextItemWidth(240.0f);
            const bool entered =
                ImGui::InputText("##folder_name", &view.folder_name_text, ImGuiInputTextFlags_EnterReturnsTrue);
            app.probe("library:folder_name");
            ImGui::SameLine();
            // Enter in the field and the button do the same. The text is passed on as typed, and
            // it may contain slashes.
            if (ImGui::Button("Rename") || entered) {
                rename_folder(app, dir, view.folder_name_text);
                ImGui::CloseCurrentPopup();
            }
            app.probe("library:folder_rename");
            ImGui::EndPopup();
        }
    }
    ImGui::EndChild();
}

// The order of the calls carries the state through the frame: stale results are refreshed before
// anything is drawn from them, and the keys are read after the list, so a move made with them is
// drawn and scrolled to in the next frame. The two windows come last and are drawn from the page's
// own window.
void draw_library_page(EditorApp& app) {
    LibraryView& view = app.library;
    session::open_library(app.session);
    // Many widgets can set the flag in one frame, but the search runs once, here; refreshing in
    // the middle of the page would change the results while they are being drawn.
    if (view.stale) refresh_results(app);
    page_header(app, "Library", std::nullopt);
    space(8.0f);
    toolbar(app);
    space(6.0f);
    job_line(app);
    space(6.0f);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The details' own scroll bar stands beside the card, not over it.
    const float details_room = details_width + ImGui::GetStyle().ScrollbarSize;
    // The folder tree where the list keeps room enough for its columns.
    const bool tree = avail.x - details_room - card_gap >= 900.0f;
    // With 1400 available, a scroll bar of 14 and a gap of 12, 1400 - 314 - 12 = 1074 is left: the
    // tree is shown and the list gets 862. With 1200 only 874 is left, so the tree goes and the
    // list takes it all. It is kept at 200 or more.
    const float list_width = std::max(200.0f, avail.x - details_room - card_gap - (tree ? tree_width + card_gap : 0.0f));
    if (tree) {
        folder_tree(app, ImVec2(tree_width, std::max(120.0f, avail.y - 4.0f)));
        ImGui::SameLine(0.0f, card_gap);
    }
    // Tree, list and details are given the same height, so their lower edges line up; the lower
    // limit of 120 keeps them usable in a very low window.
    entry_list(app, ImVec2(list_width, std::max(120.0f, avail.y - 4.0f)));
    ImGui::SameLine(0.0f, card_gap);
    // The details scroll on their own beside the list; the page does not.
    ImGui::BeginChild("##library_details", ImVec2(details_room, std::max(120.0f, avail.y - 4.0f)), false,
                      ImGuiWindowFlags_NoBackground);
    // Drawn after the list, so a row clicked in this frame already shows its details here.
    details(app);
    ImGui::EndChild();
    list_keys(app);
    backup_window(app);
    restore_window(app);
}

}  // namespace app
