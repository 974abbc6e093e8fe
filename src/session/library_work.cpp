/*
 * Runs the library's long work (opening, importing a folder, indexing a finished backup) as a
 * background job and the short work directly on the caller. A job takes the library pointer out of
 * the session, so while one runs `hold.library` is null and code that needs it returns, refuses or
 * queues; `job_frame` puts it back from the result. `library_work` has to be called again and
 * again, since it collects the job's end, stores the copies that waited and drives the backup.
 * Changes to entries are recorded as steps that `undo_library` later takes back by content hash
 * rather than by id.
 */
#include "session/library_work.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "params/programs.hpp"
#include "session/session.hpp"
#include "util/background.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace session {

namespace {

// A count of calls, not of real changes: several callers raise it even when their work failed.
void library_changed(Session& session) { ++session.library.changes; }

// Zero takes the plural: 0 gives "0 programs", 1 gives "1 program".
std::string count_text(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Imported 12 programs (3 already in the library, 1 not a program)."; an
// import the folder stopped says so, how many it left and why.
std::string import_text(const library::ImportReport& report) {
    // Programs left uncopied outrank a cancel: with 5 added, 3 not copied and the cancel flag set,
    // the text is "Import stopped after 5 programs (3 not copied)."
    const char* start = report.not_copied ? "Import stopped after " : report.cancelled ? "Import cancelled after " : "Imported ";
    std::string text = start + count_text(report.added, "program", "programs");
    std::vector<std::string> more;
    if (report.not_copied) more.push_back(std::to_string(report.not_copied) + " not copied");
    if (report.duplicates) more.push_back(std::to_string(report.duplicates) + " already in the library");
    if (report.broken) more.push_back(std::to_string(report.broken) + " not a program");
    if (!more.empty()) text += " (" + util::join(more, ", ") + ")";
    text += ".";
    // The last problem is taken as the one that stopped the import.
    if (report.not_copied && !report.problems.empty()) text += " " + report.problems.back();
    return text;
}

// Said as a failure when anything was left out.
void say_import(Session& session, const library::ImportReport& report) {
    // Duplicates, or a cancel alone, still count as success.
    say(session, report.broken || report.not_copied ? params::StatusKind::error : params::StatusKind::success,
        import_text(report));
}

// Starts a job that has the library until it ends.
template <class Work>
void run_job(Session& session, std::string title, Work work) {
    // Each caller checks that `hold.job` is empty first, because the assignment at the end would
    // replace a job still running.
    LibraryJob job;
    job.title = std::move(title);
    // The handles are copied before the job is moved into the session, so the worker and the
    // session go on using the same counters and cancel flag.
    auto done = job.done;
    auto total = job.total;
    auto cancel = job.cancel;
    job.result = util::in_background<LibraryJobResult>(
        [work = std::move(work), done, total, cancel]() mutable {
            // The callback returns false once `cancel` is set; this is how a cancel reaches the
            // work, so work that ignores the answer runs to its end.
            return work(library::ImportProgress([done, total, cancel](size_t d, size_t t) {
                done->store(d);
                total->store(t);
                return !cancel->load();
            }));
        },
        session.services.wake_up, session.background_running);
    session.library.job = std::move(job);
}

// "saved from the editor, edited from A05": what a sound stored from the
// editor says of itself.
std::string saved_source(const Session& session) {
    std::string source = "saved from the editor";
    if (const auto held = params::setup_to_program(session.image()))
        source += ", edited from " + params::program_label(held->first, held->second);
    return source;
}

// Without a library at hand (still opening, or with a job) the copy is queued, and the oldest one
// gives way when the queue is full. `library_work` stores the queue once the library is back.
void keep_copy(Session& session, const params::ProgramImage& program, const std::string& source) {
    LibraryHold& hold = session.library;
    if (!hold.library) {
        if (hold.copies_waiting.size() >= copies_waiting_limit) hold.copies_waiting.erase(hold.copies_waiting.begin());
        hold.copies_waiting.emplace_back(program, source);
        return;
    }
    // A result with neither an error nor a new entry changes nothing and is not mentioned.
    const auto added = hold.library->keep_recent(program, source);
    if (!added.error.empty())
        say(session, params::StatusKind::error, "Could not keep a copy in the library: " + added.error);
    else if (added.added)
        library_changed(session);
}

void job_frame(Session& session) {
    LibraryHold& hold = session.library;
    if (!hold.job) return;
    // Does not wait: an empty answer means that the job is still running or that its sender is
    // gone.
    auto got = hold.job->result.try_recv();
    if (!got) {
        if (got.disconnected())
            hold.job.reset();
        else
            session.want_frame_within(100);
        return;
    }
    LibraryJobResult result = std::move(*got);
    // The job is cleared before the library goes back, so that `backup_frame`, later in the same
    // frame, finds the library free for its own job.
    hold.job.reset();
    // A failed open carries no library, and then the pointer is left alone.
    if (result.library) hold.library = std::move(result.library);
    // An open that failed is kept in `open_error`, apart from the message, so a later `say` does
    // not wipe it out.
    if (!result.error.empty()) {
        hold.open_error = result.error;
    } else if (result.report) {
        const auto& report = *result.report;
        // The text must match the `what` set by `import_folder`. The "Open" and "Index" jobs take
        // the other branch, and they attach a report only when it counts broken files, so that
        // sentence never starts with 0.
        if (result.what == "Import")
            say_import(session, report);
        else
            say(session, params::StatusKind::error,
                count_text(report.broken, "file in the library is", "files in the library are") +
                    " not a program and left as they are.");
        // Appended after the `say` calls above, because `say` replaces the whole message.
        if (!report.problems.empty()) hold.message += " " + report.problems.front();
    }
    library_changed(session);
}

// Advances the backup by one tick a call and, once it is finished, reports, gives back what it
// held and has the new files indexed.
void backup_frame(Session& session) {
    BackupRun& backup = session.backup;
    if (!backup.run) return;
    backup.run->tick();
    if (!backup.run->finished()) {
        session.want_frame_within(50);
        return;
    }
    // A reference into the run, so the report has to be put together before `backup.run` is reset.
    const auto& results = backup.run->results();
    std::vector<std::string> failed;
    // A result without a file is a program that was not kept; it is listed by its code, with the
    // problem in brackets if there is one.
    for (const auto& r : results)
        if (r.file.empty()) failed.push_back(r.code + (r.problem.empty() ? "" : " (" + r.problem + ")"));
    // With 120 kept of a total of 128 this reads "Backed up 120 of 128 user programs in ...", or
    // "Backup cancelled: kept 120 of 128 ..." after a cancel.
    std::string text = std::string(backup.run->cancelled() ? "Backup cancelled: kept " : "Backed up ") +
                       std::to_string(backup.run->kept()) + " of " + std::to_string(backup.run->progress().total) +
                       " user programs in \"" + util::path_utf8(backup.folder.filename()) + "\".";
    if (!failed.empty()) text += " Not read whole: " + util::join(failed, ", ") + ".";
    backup.report = text;
    backup.run.reset();
    backup.lock.reset();
    // Writes are released before the select below, which has to reach the unit.
    session.sound.release_writes();
    // The program that was selected before plays again, read as a select reads.
    if (backup.restore) {
        session.sound.choose(backup.restore->first, backup.restore->second);
        session.sound.select();
    }
    // The new files go into the index beside the caller.
    LibraryHold& hold = session.library;
    // The library moves into the job and comes back with its result. When another job has it, or
    // none is open, the indexing is left out.
    if (hold.library && !hold.job)
        run_job(session, "Indexing the backup…",
                [lib = std::exchange(hold.library, nullptr)](const library::ImportProgress& progress) {
                    LibraryJobResult result;
                    result.what = "Index";
                    // The report is passed on only when files were broken, so an ordinary backup's
                    // indexing ends without a message.
                    if (auto report = lib->refresh(progress); report.broken) result.report = std::move(report);
                    result.library = lib;
                    return result;
                });
    // Raised here as well as at the job's end, since the library has just left the session.
    library_changed(session);
}

// While another process backs up the unit this session is connected to (its
// lock names that unit's port, or none), nothing of the sound reaches the
// unit. The hold of this session's own backup is left to it.
void other_backup_frame(Session& session) {
    BackupRun& backup = session.backup;
    if (!session.services.backup_lock) return;
    // Built on first use and then kept, so that one watch serves the following frames.
    if (!backup.lock_watch) backup.lock_watch.emplace(*session.services.backup_lock);
    const auto& holder = backup.lock_watch->look(session.now());
    const auto& port = session.sound.connected();
    // Needs both a holder and a connected port; without either, this session's writes stay free.
    const bool holds = holder && port && library::backs_up(*holder, *port);
    // Acts only on a change: a lock that stays taken for 100 frames holds the writes once and
    // releases them once. During the session's own backup nothing is touched, and the comparison
    // resumes after it.
    if (backup.run || holds == backup.other_holds) return;
    if (holds)
        session.sound.hold_writes(other_backup_holds_text);
    else
        session.sound.release_writes();
    backup.other_holds = holds;
}

}  // namespace

// Only one message is kept, so a later call replaces an earlier one. Code that adds detail must
// append to `message` after this call.
void say(Session& session, params::StatusKind kind, std::string text) {
    session.library.message_kind = kind;
    session.library.message = std::move(text);
}

std::optional<std::filesystem::path> library_folder(const Session& session) {
    if (!session.library.folder.empty()) return session.library.folder;
    return library::default_folder();
}

void open_library(Session& session) {
    LibraryHold& hold = session.library;
    // `open_tried` keeps a failed open from being repeated on each call; `change_library_folder`
    // clears it.
    if (hold.library || hold.job || hold.open_tried) return;
    hold.open_tried = true;
    const auto folder = library_folder(session);
    if (!folder) {
        hold.open_error = "No folder for the library: neither XDG_DATA_HOME nor HOME is set.";
        return;
    }
    hold.open_error.clear();
    // The work gets its own copies of the map pointer and the folder and never touches the
    // session, which belongs to the caller's thread.
    run_job(session, "Opening the library…",
            [map = session.params, folder = *folder](const library::ImportProgress& progress) {
                LibraryJobResult result;
                result.what = "Open";
                std::string error;
                std::shared_ptr<library::Library> opened = library::Library::open(map, folder, error);
                if (!opened) {
                    // A result with an error and no library makes `job_frame` record the error and
                    // leave the session without one.
                    result.error = error;
                    return result;
                }
                // The index is refreshed before the library is handed over, so the session first
                // sees it up to date.
                auto report = opened->refresh(progress);
                if (report.broken) result.report = std::move(report);
                result.library = std::move(opened);
                return result;
            });
}

bool change_library_folder(Session& session, const std::filesystem::path& folder) {
    LibraryHold& hold = session.library;
    // A job has the library out of the session, and a backup writes to a folder derived from the
    // present library's, so neither may see it swapped.
    if (hold.job || session.backup.running()) return false;
    if (session.sound.auditioning()) session.sound.end_audition();
    hold.folder = folder;
    // Both this flag and the library pointer must be cleared, or `open_library` returns without
    // opening anything.
    hold.open_tried = false;
    // Undo steps name entries of the old library, and must not be applied to the one opened next.
    hold.undo.clear();
    hold.library.reset();
    library_changed(session);
    open_library(session);
    return true;
}

void library_work(Session& session) {
    LibraryHold& hold = session.library;
    // Comes first, so that a library brought back by a job can serve the notices and waiting
    // copies in this same frame.
    job_frame(session);
    // What the library found wrong on its own (a file that is not a program,
    // a sidecar set aside, a copy the trash refused).
    if (hold.library)
        if (const auto notices = hold.library->take_notices(); !notices.empty())
            say(session, params::StatusKind::error,
                notices.front() + (notices.size() > 1 ? " (and " + std::to_string(notices.size() - 1) + " more)" : ""));
    for (auto& copy : session.sound.take_copies())
        keep_copy(session, copy.program, copy.from_unit ? library::unit_source(copy.source) : copy.source);
    if (hold.library && !hold.copies_waiting.empty()) {
        // The queue is emptied before the loop, because `keep_copy` can itself append to it.
        auto waiting = std::exchange(hold.copies_waiting, {});
        for (const auto& [program, source] : waiting) keep_copy(session, program, source);
    }
    // The session's own backup is settled before the other process's lock is looked at, so a hold
    // needed after it is set in the same frame.
    backup_frame(session);
    other_backup_frame(session);
}

std::optional<std::string> not_whole(const Session& session) {
    const auto unknown = session.sound.unknown_areas();
    if (unknown.empty()) return std::nullopt;
    return "Not kept in the library: without " + util::join(unknown, ", ") + " it is not whole (not all of it was read).";
}

std::optional<library::Entry> save_current_to_library(Session& session) {
    LibraryHold& hold = session.library;
    if (!hold.library) return std::nullopt;
    if (auto refused = not_whole(session)) {
        say(session, params::StatusKind::error, *refused);
        return std::nullopt;
    }
    const auto added = hold.library->add(session.sound.edited_sound(), "", saved_source(session));
    library_changed(session);
    // An error ends it here, before `mark_stored`, so a sound that was not stored is not marked as
    // if it were.
    if (!added.error.empty()) {
        say(session, params::StatusKind::error, added.error);
        return std::nullopt;
    }
    // Reached for a new entry, for one stored with a warning and for a duplicate alike, as the
    // library holds the sound in each case.
    session.sound.mark_stored();
    if (!added.warning.empty()) {
        // Stored all the same: said plainly, neither as a failure nor as a plain success.
        say(session, params::StatusKind::plain, "Saved to the library: " + added.warning);
        return added.entry;
    }
    if (!added.entry) return std::nullopt;
    // An entry that was not added is the one already holding this sound; it is returned like a new
    // one.
    if (!added.added)
        say(session, params::StatusKind::plain, "Already in the library as \"" + added.entry->name + "\".");
    else
        say(session, params::StatusKind::success, "Saved \"" + added.entry->name + "\" to the library.");
    return added.entry;
}

// Runs on the caller's thread. With ids 3, 4 and 5 and a plain tag change that fails on 4 without
// altering it, the step records only 3, entry 5 is never tried and the result is false.
bool change_library(Session& session, std::string label, const std::vector<int64_t>& ids, bool takes_files,
                    const std::function<std::optional<std::string>(library::Library&, int64_t)>& change) {
    LibraryHold& hold = session.library;
    if (!hold.library) return false;
    library::Library& lib = *hold.library;
    LibraryStep step{std::move(label), {}};
    bool whole = true;
    for (const int64_t id : ids) {
        // The state is copied before the change, as the undo writes these old values back.
        auto before = lib.entry(id);
        // An id the library does not know is skipped and does not make the result false.
        if (!before) continue;
        LibraryStep::Was was{*before, {}, {}};
        // The bytes must be read before `change` runs, since the file may be gone afterwards. An
        // entry whose file is missing has none to read.
        if (takes_files && !before->missing) {
            const auto file = lib.program(id);
            if (file.image) was.bytes = params::syx_bytes(*file.image, *session.params);
        }
        const auto error = change(lib, id);
        // Looked up by id first, then by the old hash in case the entry now has another id. If
        // both fail the hash stays empty, which `undo_library` reads as gone to the trash.
        if (const auto after = lib.entry(id)) was.hash_after = after->hash;
        else if (const auto moved = lib.find_hash(before->hash)) was.hash_after = moved->hash;
        // A failed change is recorded too when the entry's hash differs or its file bytes were
        // saved, so that a half-done change can be taken back.
        if (!error || was.hash_after != before->hash || !was.bytes.empty()) step.entries.push_back(std::move(was));
        if (error) {
            say(session, params::StatusKind::error, *error);
            whole = false;
            break;
        }
    }
    if (!step.entries.empty()) {
        hold.undo.push_back(std::move(step));
        // The oldest step falls off, which keeps the list at `undo_limit`.
        if (hold.undo.size() > LibraryHold::undo_limit) hold.undo.erase(hold.undo.begin());
    }
    library_changed(session);
    return whole;
}

bool undo_library(Session& session) {
    LibraryHold& hold = session.library;
    if (!hold.library || hold.undo.empty()) return false;
    LibraryStep step = std::move(hold.undo.back());
    // The step leaves the list before it is tried, so one that fails is not offered again.
    hold.undo.pop_back();
    library::Library& lib = *hold.library;
    std::optional<std::string> failure;
    // Entries are restored in the reverse of the order they were changed in, and the first failure
    // stops the rest.
    for (auto was = step.entries.rbegin(); was != step.entries.rend() && !failure; ++was) {
        const library::Entry& before = was->entry;
        // An empty hash marks an entry the change removed; the saved bytes recreate its file.
        if (was->hash_after.empty()) {
            // Out of the trash: the file written back where it was.
            if (before.missing) continue;
            const auto back = lib.put_back(before, was->bytes);
            if (!back.error.empty()) failure = back.error;
            continue;
        }
        // Found by the hash it had after the change, because its id may differ by now.
        const auto now = lib.find_hash(was->hash_after);
        if (!now) continue;  // gone since, by another hand
        if (now->name != before.name) failure = lib.rename(now->id, before.name);
        // Renaming back can restore the old hash and give the entry another id, so it is looked up
        // again; otherwise the id found above still holds.
        const auto renamed_back = lib.find_hash(before.hash);
        const auto id = renamed_back ? renamed_back->id : now->id;
        // Only values that differ are written, and each write needs the ones before it to have
        // succeeded.
        if (!failure && now->tags != before.tags) failure = lib.set_tags(id, before.tags);
        if (!failure && now->notes != before.notes) failure = lib.set_notes(id, before.notes);
        if (!failure && now->favourite != before.favourite) failure = lib.set_favourite(id, before.favourite);
        // Moved to another folder: back to the one it was in.
        if (!failure && !before.paths.empty()) {
            const auto back = lib.entry(id);
            // Only the folder of the first path is compared, since the file name may rightly
            // differ after a rename.
            if (back && !back->paths.empty() && back->paths.front().parent_path() != before.paths.front().parent_path())
                failure = lib.move_to(id, util::generic_utf8(before.paths.front().parent_path()));
        }
    }
    library_changed(session);
    if (failure)
        say(session, params::StatusKind::error, "Could not undo " + step.label + ": " + *failure);
    else
        say(session, params::StatusKind::plain, "Undone: " + step.label + ".");
    // True even after a failure: it tells that a step was used up, while the message tells how it
    // went.
    return true;
}

void export_programs(Session& session, const std::vector<int64_t>& ids, const std::filesystem::path& to, bool into_folder) {
    LibraryHold& hold = session.library;
    if (!hold.library || ids.empty()) return;
    // Runs on the caller, which waits for the files to be written.
    const auto error = into_folder ? hold.library->export_folder(ids, to) : hold.library->export_file(ids, to);
    if (error)
        say(session, params::StatusKind::error, *error);
    else
        say(session, params::StatusKind::success,
            "Exported " + count_text(ids.size(), "program", "programs") + (into_folder ? " into " : " to ") +
                util::path_utf8(to) + ".");
}

void import_folder(Session& session, const std::filesystem::path& folder) {
    LibraryHold& hold = session.library;
    if (!hold.library || hold.job) return;
    // Taken out of the session until the job ends; `hold.library` is null from here on, so no
    // other function can use the library meanwhile.
    auto lib = std::exchange(hold.library, nullptr);
    if (session.sound.auditioning()) session.sound.end_audition();
    run_job(session, "Importing " + util::path_utf8(folder.filename()) + "…",
            [lib = std::move(lib), folder](const library::ImportProgress& progress) {
                LibraryJobResult result;
                result.what = "Import";
                result.report = lib->import_folder(folder, progress);
                // The library goes back whatever the report says, also after a cancelled or
                // stopped import.
                result.library = lib;
                return result;
            });
}

void import_dropped(Session& session, const std::vector<std::filesystem::path>& files) {
    LibraryHold& hold = session.library;
    if (!hold.library) {
        say(session, params::StatusKind::error, "The library is not open yet: drop the files again in a moment.");
        return;
    }
    std::vector<std::filesystem::path> syx, folders;
    for (const auto& f : files) {
        std::error_code ec;
        // With the error code a path that cannot be examined does not throw; it counts as a file
        // and is left to `import_files` to report.
        if (std::filesystem::is_directory(f, ec))
            folders.push_back(f);
        else
            syx.push_back(f);
    }
    // Files go before folders, because `import_folder` takes the library away for its job.
    if (!syx.empty()) {
        const auto report = hold.library->import_files(syx);
        say_import(session, report);
        // When programs were left uncopied, `import_text` has already added a problem.
        if (!report.not_copied && !report.problems.empty()) hold.message += " " + report.problems.front();
        library_changed(session);
    }
    // Only one job can have the library at a time, so one folder is taken.
    if (!folders.empty()) import_folder(session, folders.front());
}

bool start_backup(Session& session, bool keep_current_first) {
    LibraryHold& hold = session.library;
    BackupRun& backup = session.backup;
    if (!hold.library || backup.run) return false;
    if (session.sound.auditioning()) session.sound.end_audition();
    // One backup of the unit at a time, among all Synthdesk processes.
    std::unique_ptr<library::BackupLock> lock;
    if (session.services.backup_lock) {
        auto taken = library::BackupLock::take(*session.services.backup_lock, session.sound.connected().value_or(""));
        if (!taken.lock) {
            std::string why = taken.refused;
            // The reason opens a sentence, so its first letter is raised. The cast matters:
            // `toupper` is undefined for negative char values.
            if (!why.empty()) why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
            say(session, params::StatusKind::error, why + ". The backup did not start.");
            return false;
        }
        // Held in a local until nothing can refuse any more, so each early return below gives the
        // lock back.
        lock = std::move(taken.lock);
    }
    if (keep_current_first) {
        if (auto refused = not_whole(session)) {
            say(session, params::StatusKind::error, *refused + " The backup did not start.");
            return false;
        }
        const auto added = hold.library->add(session.sound.edited_sound(), "", saved_source(session));
        if (!added.error.empty()) {
            say(session, params::StatusKind::error, added.error + " The backup did not start.");
            return false;
        }
        session.sound.mark_stored();
    }
    // Remembered now because reading the programs moves the unit away from this one;
    // `backup_frame` selects it again at the end.
    backup.restore = std::pair{session.sound.bank(), session.sound.program()};
    backup.folder = library::backup_folder(hold.library->folder());
    backup.report.reset();
    library::BackupOptions options;
    options.folder = backup.folder;
    // The callbacks refer to the session itself, so it must stay at its address for as long as the
    // run exists.
    backup.run = std::make_unique<library::Backup>(
        session.params, options, [&session](midi::MidiCommand c) { session.post(std::move(c)); },
        [&session] { return session.now(); });
    backup.lock = std::move(lock);
    // Nothing of the session's may change the unit while the backup reads it.
    if (backup.other_holds) session.sound.release_writes();
    // Forgets the other process's hold, so that `other_backup_frame` compares afresh once this
    // backup has ended.
    backup.other_holds = false;
    // Set before the start, so that no edit slips in between the first reads.
    session.sound.hold_writes(backup_holds_text);
    backup.run->start();
    return true;
}

// Only asks for the end: `backup_frame` still has to run to report, free the lock and release the
// writes.
void cancel_backup(Session& session) {
    if (session.backup.run) session.backup.run->cancel();
}

}  // namespace session
