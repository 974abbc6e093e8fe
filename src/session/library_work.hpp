#pragma once
// The library beside a session: opening it, keeping copies of every whole
// sound in Recent, storing the user's sound, imports, and the backup of the
// unit's user programs. What the library has to say waits in
// `session.library.message`; long work runs beside the caller as a job.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/library.hpp"
#include "params/syx_file.hpp"

namespace session {

struct Session;

// The folder the library lives in: the chosen one, else the default.
std::optional<std::filesystem::path> library_folder(const Session& session);
// Opens the library beside the caller when nothing has yet (or after the
// folder changed).
void open_library(Session& session);
// Uses another folder: the library there is opened instead. Nothing while a
// job or the backup has the library.
bool change_library_folder(Session& session, const std::filesystem::path& folder);
// Once per frame (Session::frame): a job's end, the library's own notices,
// copies of whole sounds for Recent, the backup.
void library_work(Session& session);

// Says `text` as the library's last word.
void say(Session& session, params::StatusKind kind, std::string text);

// A sound never read whole is not stored: its unread bytes would be kept as
// zeros. The reason, or nothing when it is whole.
std::optional<std::string> not_whole(const Session& session);
// The user's sound into the library (its top level); the entry it is in now.
// A sound not whole, or a library that refuses it, is said and gives nothing.
std::optional<library::Entry> save_current_to_library(Session& session);
// Copies every program under `folder` into the library, beside the caller.
void import_folder(Session& session, const std::filesystem::path& folder);
// .syx files at once, folders as an import job (the first one).
void import_dropped(Session& session, const std::vector<std::filesystem::path>& files);

// A change of the user's to entries of the library (tags, notes, favourite,
// name, the trash), made with `change` on each in turn and kept as one step
// that undo_library() takes back. `takes_files`: the change takes the files
// away (their bytes are kept for the undo). The first error is said and ends
// it; what was done stays undoable. True when every entry was changed.
bool change_library(Session& session, std::string label, const std::vector<int64_t>& ids, bool takes_files,
                    const std::function<std::optional<std::string>(library::Library&, int64_t)>& change);
// Takes back the newest step: files out of the trash, names, tags, notes and
// favourites as they were. Said. False when there was nothing to undo.
bool undo_library(Session& session);

// The entries' programs out of the library: one .syx file holding them one
// after another, or (`into_folder`) a file each in that folder. Said.
void export_programs(Session& session, const std::vector<int64_t>& ids, const std::filesystem::path& to, bool into_folder);

// The backup: true when it started (else the reason is said). With
// `keep_current_first`, the user's sound is stored in the library first.
bool start_backup(Session& session, bool keep_current_first);
void cancel_backup(Session& session);

}  // namespace session
