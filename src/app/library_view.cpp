#include "app/library_view.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "app/background.hpp"
#include <imgui.h>

#include "app/editor_app.hpp"
#include "params/values.hpp"
#include "util/files.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"

namespace app {

namespace {

std::string today() { return util::local_time_text("%Y-%m-%d"); }

// What the library holds changed: the page's list and the search's hits are
// looked up again.
void library_changed(LibraryView& view) {
    view.stale = true;
    ++view.changes;
}

void say(LibraryView& view, params::StatusKind kind, std::string text) {
    view.message_kind = kind;
    view.message = std::move(text);
}

std::string count_text(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Imported 12 programs (3 already in the library, 1 not a program)".
std::string import_text(const library::ImportReport& report) {
    std::string text = (report.cancelled ? "Import cancelled after " : "Imported ") +
                       count_text(report.added, "program", "programs");
    std::vector<std::string> more;
    if (report.duplicates) more.push_back(std::to_string(report.duplicates) + " already in the library");
    if (report.broken) more.push_back(std::to_string(report.broken) + " not a program");
    if (!more.empty()) text += " (" + util::join(more, ", ") + ")";
    return text + ".";
}

std::vector<std::string> split_tags(const std::string& text) {
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string tag = text.substr(start, end - start);
        const auto first = tag.find_first_not_of(" \t");
        const auto last = tag.find_last_not_of(" \t");
        if (first != std::string::npos) tags.push_back(tag.substr(first, last - first + 1));
        start = end + 1;
    }
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return tags;
}


// Starts a job that has the library until it ends.
template <class Work>
void run_job(EditorApp& app, std::string title, Work work) {
    LibraryView& view = app.library;
    LibraryJob job;
    job.title = std::move(title);
    auto done = job.done;
    auto total = job.total;
    auto cancel = job.cancel;
    job.result = in_background<LibraryJobResult>(
        [work = std::move(work), done, total, cancel]() mutable {
            return work(library::ImportProgress([done, total, cancel](size_t d, size_t t) {
                done->store(d);
                total->store(t);
                return !cancel->load();
            }));
        },
        app.platform.wake_up, app.background_running);
    view.job = std::move(job);
}

void keep_copy(EditorApp& app, const params::ProgramImage& program, const std::string& source) {
    LibraryView& view = app.library;
    if (!view.library) {
        if (view.copies_waiting.size() >= copies_waiting_limit) view.copies_waiting.erase(view.copies_waiting.begin());
        view.copies_waiting.emplace_back(program, source);
        return;
    }
    const auto added = view.library->keep_recent(program, source);
    if (!added.error.empty())
        say(view, params::StatusKind::error, "Could not keep a copy in the library: " + added.error);
    else if (added.added)
        library_changed(view);
}

void backup_frame(EditorApp& app);
void other_backup_frame(EditorApp& app);

}  // namespace

std::string unit_source(const std::string& code) { return code + " " + today(); }

std::string join_tags(const std::vector<std::string>& tags) { return util::join(tags, ", "); }

std::string tones_text(const library::Entry& entry) {
    std::vector<std::string> named;
    for (const auto& tone : entry.tones)
        if (!tone.empty()) named.push_back(tone);
    return util::join(named, " · ");
}

std::optional<std::filesystem::path> library_folder(const LibraryView& view) {
    if (!view.folder.empty()) return view.folder;
    return library::default_folder();
}

void open_library(EditorApp& app) {
    LibraryView& view = app.library;
    if (view.library || view.job || view.open_tried) return;
    view.open_tried = true;
    const auto folder = library_folder(view);
    if (!folder) {
        view.open_error = "No folder for the library: neither XDG_DATA_HOME nor HOME is set.";
        return;
    }
    view.open_error.clear();
    run_job(app, "Opening the library…",
            [map = app.params, folder = *folder](const library::ImportProgress& progress) {
                LibraryJobResult result;
                result.what = "Open";
                std::string error;
                std::shared_ptr<library::Library> opened = library::Library::open(map, folder, error);
                if (!opened) {
                    result.error = error;
                    return result;
                }
                auto report = opened->refresh(progress);
                if (report.broken) result.report = std::move(report);
                result.library = std::move(opened);
                return result;
            });
}

void change_library_folder(EditorApp& app, const std::filesystem::path& folder) {
    LibraryView& view = app.library;
    if (view.job || view.backup) return;
    leave_library(app);
    view.folder = folder;
    view.open_tried = false;
    view.library.reset();
    view.results.clear();
    view.selected.reset();
    library_changed(view);
    open_library(app);
}

void refresh_results(EditorApp& app) {
    LibraryView& view = app.library;
    view.stale = false;
    if (!view.library) {
        view.results.clear();
        view.tags.clear();
        return;
    }
    library::Query query;
    query.text = view.query;
    query.tags = view.tag_filter;
    query.favourites_only = view.favourites_only;
    view.results = view.library->search(query);
    view.tags = view.library->tags();
}

void library_frame(EditorApp& app) {
    LibraryView& view = app.library;
    // Beside the window once it is up: the first frames are drawn first.
    if (app.platform.library_at_start && ImGui::GetFrameCount() > 2) open_library(app);
    if (view.job) {
        if (auto got = view.job->result.try_recv()) {
            LibraryJobResult result = std::move(*got);
            view.job.reset();
            if (result.library) view.library = std::move(result.library);
            if (!result.error.empty()) {
                view.open_error = result.error;
            } else if (result.report) {
                const auto& report = *result.report;
                if (result.what == "Import")
                    say(view, report.broken ? params::StatusKind::error : params::StatusKind::success,
                        import_text(report));
                else
                    say(view, params::StatusKind::error,
                        count_text(report.broken, "file in the library is", "files in the library are") +
                            " not a program and left as they are.");
                if (!report.problems.empty()) view.message += " " + report.problems.front();
            }
            library_changed(view);
        } else if (got.disconnected()) {
            view.job.reset();
        } else {
            app.request_frame_within(100);
        }
    }
    // What the library found wrong on its own (a file that is not a program,
    // a sidecar set aside, a copy the trash refused).
    if (view.library)
        if (const auto notices = view.library->take_notices(); !notices.empty())
            say(view, params::StatusKind::error,
                notices.front() + (notices.size() > 1 ? " (and " + std::to_string(notices.size() - 1) + " more)" : ""));
    for (auto& copy : app.sound.take_copies())
        keep_copy(app, copy.program, copy.from_unit ? unit_source(copy.source) : copy.source);
    if (view.library && !view.copies_waiting.empty()) {
        auto waiting = std::exchange(view.copies_waiting, {});
        for (const auto& [program, source] : waiting) keep_copy(app, program, source);
    }
    backup_frame(app);
    other_backup_frame(app);
    if (view.stale && app.tab == Tab::Library) refresh_results(app);
}

void select_entry(EditorApp& app, int64_t id, bool audition) {
    LibraryView& view = app.library;
    view.selected = id;
    if (!audition || !view.library) return;
    const auto entry = view.library->entry(id);
    const auto file = view.library->program(id);
    if (!entry || !file.image) {
        say(view, params::StatusKind::error, "Could not read that program: " + file.error);
        return;
    }
    app.sound.audition(*file.image, "\"" + entry->name + "\"");
}

const std::vector<library::Entry>& library_hits(EditorApp& app, const std::string& text) {
    LibraryView& view = app.library;
    constexpr size_t limit = 5;
    if (!view.library || text.empty()) {
        view.hits.clear();
        view.hits_for.clear();
    } else if (text != view.hits_for || view.hits_changes != view.changes) {
        library::Query query;
        query.text = text;
        query.limit = limit;
        view.hits = view.library->search(query);
        view.hits_for = text;
        view.hits_changes = view.changes;
    }
    return view.hits;
}

void show_in_library(EditorApp& app, int64_t id, const std::string& query) {
    LibraryView& view = app.library;
    app.tab = Tab::Library;
    view.query = query;
    view.tag_filter.clear();
    view.favourites_only = false;
    view.selected = id;
    view.scroll_to_selected = true;
    view.stale = true;
}

void keep_entry(EditorApp& app) {
    LibraryView& view = app.library;
    if (!app.sound.auditioning() && view.selected) select_entry(app, *view.selected, true);
    // Unsaved work is asked about first; Ctrl+Z brings it back afterwards too.
    if (app.sound.auditioning()) replace_sound(app, KeepAuditioned{"Library: " + app.sound.audition_label()});
}

void leave_library(EditorApp& app) {
    if (app.sound.auditioning()) app.sound.end_audition();
}

// A sound the editor never read whole is not stored: its unread bytes would
// be kept as zeros.
std::optional<std::string> not_whole(const EditorApp& app) {
    const auto unknown = app.sound.unknown_areas();
    if (unknown.empty()) return std::nullopt;
    return "Not kept in the library: without " + util::join(unknown, ", ") + " it is not whole (not all of it was read).";
}

void save_current_to_library(EditorApp& app) {
    LibraryView& view = app.library;
    if (!view.library) return;
    if (auto refused = not_whole(app)) {
        say(view, params::StatusKind::error, *refused);
        return;
    }
    const auto added = view.library->add(app.sound.edited_sound(), "", "file");
    if (added.error.empty()) app.sound.mark_stored();
    if (!added.error.empty()) {
        say(view, params::StatusKind::error, added.error);
    } else if (!added.added && added.entry) {
        say(view, params::StatusKind::plain, "Already in the library as \"" + added.entry->name + "\".");
        view.selected = added.entry->id;
    } else if (added.entry) {
        say(view, params::StatusKind::success, "Saved \"" + added.entry->name + "\" to the library.");
        view.selected = added.entry->id;
    }
    view.scroll_to_selected = true;
    library_changed(view);
}

void import_folder(EditorApp& app, const std::filesystem::path& folder) {
    LibraryView& view = app.library;
    if (!view.library || view.job) return;
    auto lib = std::exchange(view.library, nullptr);
    leave_library(app);
    run_job(app, "Importing " + util::path_utf8(folder.filename()) + "…",
            [lib = std::move(lib), folder](const library::ImportProgress& progress) {
                LibraryJobResult result;
                result.what = "Import";
                result.report = lib->import_folder(folder, progress);
                result.library = lib;
                return result;
            });
}

void import_dropped(EditorApp& app, const std::vector<std::filesystem::path>& files) {
    LibraryView& view = app.library;
    if (!view.library) {
        say(view, params::StatusKind::error, "The library is not open yet: drop the files again in a moment.");
        return;
    }
    std::vector<std::filesystem::path> syx, folders;
    for (const auto& f : files) {
        std::error_code ec;
        if (std::filesystem::is_directory(f, ec))
            folders.push_back(f);
        else
            syx.push_back(f);
    }
    if (!syx.empty()) {
        const auto report = view.library->import_files(syx);
        say(view, report.broken ? params::StatusKind::error : params::StatusKind::success, import_text(report));
        if (!report.problems.empty()) view.message += " " + report.problems.front();
        library_changed(view);
    }
    if (!folders.empty()) import_folder(app, folders.front());
    app.tab = Tab::Library;
}

void apply_details(EditorApp& app) {
    LibraryView& view = app.library;
    if (!view.library || !view.details_for) return;
    const auto entry = view.library->entry(view.details_for);
    if (!entry) return;
    std::optional<std::string> error;
    if (view.name_text != entry->name && !view.name_text.empty())
        error = view.library->rename(entry->id, view.name_text);
    const auto tags = split_tags(view.tags_text);
    if (!error && tags != entry->tags) error = view.library->set_tags(entry->id, tags);
    if (!error && view.notes_text != entry->notes) error = view.library->set_notes(entry->id, view.notes_text);
    if (error) say(view, params::StatusKind::error, *error);
    library_changed(view);
}

void toggle_favourite(EditorApp& app, int64_t id) {
    LibraryView& view = app.library;
    if (!view.library) return;
    const auto entry = view.library->entry(id);
    if (!entry) return;
    if (auto error = view.library->set_favourite(id, !entry->favourite)) say(view, params::StatusKind::error, *error);
    library_changed(view);
}

void delete_entry(EditorApp& app, int64_t id) {
    LibraryView& view = app.library;
    if (!view.library) return;
    const auto entry = view.library->entry(id);
    if (!entry) return;
    if (auto error = view.library->remove(id)) {
        say(view, params::StatusKind::error, *error);
    } else {
        say(view, params::StatusKind::plain, "Moved \"" + entry->name + "\" to the trash.");
        if (view.selected == id) view.selected.reset();
    }
    library_changed(view);
}

// ---- backup -------------------------------------------------------------

void ask_backup(EditorApp& app) {
    LibraryView& view = app.library;
    if (!view.library || view.backup || !app.connected()) return;
    view.backup_step = BackupStep::asking;
}

void start_backup(EditorApp& app, bool keep_current_first) {
    LibraryView& view = app.library;
    if (!view.library || view.backup) return;
    leave_library(app);
    // One backup of the unit at a time, among all Synthdesk processes.
    std::unique_ptr<library::BackupLock> lock;
    if (app.platform.backup_lock) {
        auto taken = library::BackupLock::take(*app.platform.backup_lock, app.sound.connected().value_or(""));
        if (!taken.lock) {
            std::string why = taken.refused;
            if (!why.empty()) why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
            say(view, params::StatusKind::error, why + ". The backup did not start.");
            view.backup_step = BackupStep::none;
            return;
        }
        lock = std::move(taken.lock);
    }
    if (keep_current_first) {
        if (auto refused = not_whole(app)) {
            say(view, params::StatusKind::error, *refused + " The backup did not start.");
            view.backup_step = BackupStep::none;
            return;
        }
        const auto added = view.library->add(app.sound.edited_sound(), "", "file");
        if (!added.error.empty()) {
            say(view, params::StatusKind::error, added.error + " The backup did not start.");
            view.backup_step = BackupStep::none;
            return;
        }
        app.sound.mark_stored();
    }
    view.backup_restore = std::pair{app.sound.bank(), app.sound.program()};
    view.backup_folder = library::backup_folder(view.library->folder());
    library::BackupOptions options;
    options.folder = view.backup_folder;
    view.backup = std::make_unique<library::Backup>(
        app.params, options, [&app](midi::MidiCommand c) { app.post(std::move(c)); }, [&app] { return app.now(); });
    view.backup_lock = std::move(lock);
    // Nothing of the editor's may change the unit while the backup reads it.
    if (view.other_backup_holds) app.sound.release_writes();
    view.other_backup_holds = false;
    app.sound.hold_writes(backup_holds_text);
    view.backup->start();
    view.backup_step = BackupStep::running;
}

void cancel_backup(EditorApp& app) {
    if (app.library.backup) app.library.backup->cancel();
}

bool backup_takes(EditorApp& app, const midi::MidiEvent& event) {
    LibraryView& view = app.library;
    return view.backup && !view.backup->finished() && view.backup->handle(event);
}

namespace {

void backup_frame(EditorApp& app) {
    LibraryView& view = app.library;
    if (!view.backup) return;
    view.backup->tick();
    if (!view.backup->finished()) {
        app.request_frame_within(50);
        return;
    }
    const auto& results = view.backup->results();
    std::vector<std::string> failed;
    for (const auto& r : results)
        if (r.file.empty()) failed.push_back(r.code + (r.problem.empty() ? "" : " (" + r.problem + ")"));
    std::string text = std::string(view.backup->cancelled() ? "Backup cancelled: kept " : "Backed up ") +
                       std::to_string(view.backup->kept()) + " of " + std::to_string(view.backup->progress().total) +
                       " user programs in \"" + util::path_utf8(view.backup_folder.filename()) + "\".";
    if (!failed.empty()) text += " Not read whole: " + util::join(failed, ", ") + ".";
    view.backup_report = text;
    view.backup_step = BackupStep::report;
    view.backup.reset();
    view.backup_lock.reset();
    app.sound.release_writes();
    // The program that was selected before plays again, read as a select reads.
    if (view.backup_restore) {
        app.sound.choose(view.backup_restore->first, view.backup_restore->second);
        app.sound.select();
    }
    // The new files go into the index beside the window.
    if (view.library && !view.job)
        run_job(app, "Indexing the backup…", [lib = std::exchange(view.library, nullptr)](
                                                  const library::ImportProgress& progress) {
            LibraryJobResult result;
            result.what = "Index";
            if (auto report = lib->refresh(progress); report.broken) result.report = std::move(report);
            result.library = lib;
            return result;
        });
    library_changed(view);
}

// While another process backs up the unit this window is connected to (its
// lock names that unit's port, or none), nothing of the sound reaches the
// unit. The hold of this window's own backup is left to it.
void other_backup_frame(EditorApp& app) {
    LibraryView& view = app.library;
    if (!app.platform.backup_lock) return;
    if (!view.lock_watch) view.lock_watch.emplace(*app.platform.backup_lock);
    const auto& holder = view.lock_watch->look(app.now());
    const auto& port = app.sound.connected();
    const bool holds = holder && port && library::backs_up(*holder, *port);
    if (view.backup || holds == view.other_backup_holds) return;
    if (holds) {
        app.sound.hold_writes(other_backup_holds_text);
    } else {
        app.sound.release_writes();
    }
    view.other_backup_holds = holds;
}

}  // namespace

}  // namespace app
