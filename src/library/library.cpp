/*
 * Keeps a folder of .syx program files and an SQLite index of them in step, and syncs what is said
 * of each program (tags, notes, favourite, origin) with sidecars beside the files. A program is
 * known by its hash, so several files can be paths of one entry. Opening prepares the folder and
 * the index, then refreshes; later calls change files and index inside a savepoint and sync the
 * sidecars of the folders they touched. Index changes mark the cached entries stale. Trouble that
 * does not stop a call is gathered in a report or in the notices.
 */
#include "library/library.hpp"

#include <cctype>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "library/program_file.hpp"
#include "library/sidecar.hpp"
#include "library/state.hpp"
#include "library/trash.hpp"
#include "params/syx_file.hpp"
#include "util/files.hpp"
#include "util/folders.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"

namespace library {

namespace fs = std::filesystem;

namespace {

// Where a file found in the folder came from: "E05 2026-12-17" for a file a
// backup wrote ("Backup 2026-12-17 10-55/E05 Soft Pad.syx"), otherwise "file".
std::string source_of(const std::string& rel) {
    // Only the innermost folder counts, so a backup folder may itself lie inside other folders.
    const std::string folder = file_name_of(folder_of(rel));
    const std::string name = file_name_of(rel);
    constexpr std::string_view prefix = "Backup ";
    // The length test makes sure that the prefix and ten more characters are there to cut: "Backup
    // 2026-12-17 10-55" gives "2026-12-17" from position 7.
    const bool backup = folder.size() >= prefix.size() + 10 && folder.compare(0, prefix.size(), prefix) == 0;
    // The size is tested first because characters 0 to 3 are read after it. "E05.syx" and "E05
    // Soft Pad.syx" pass, while "E5 Pad.syx" fails on the space at position 2. The casts keep
    // isdigit defined for bytes above 127.
    const bool coded = name.size() >= 4 && name[0] >= 'A' && name[0] <= 'H' && std::isdigit((unsigned char)name[1]) &&
                       std::isdigit((unsigned char)name[2]) && (name[3] == ' ' || name[3] == '.');
    if (!backup || !coded) return "file";
    return name.substr(0, 3) + " " + folder.substr(prefix.size(), 10);
}

constexpr const char* gone_text = "That program is no longer in the library.";
constexpr const char* missing_text = "the file is missing (moved out of the library, or not synced here yet)";

std::string write_error(const fs::path& dir, const std::string& why) {
    return "Could not write to the library folder " + util::path_utf8(dir) + ": " + why;
}

std::string now_text() { return util::local_time_text(std::chrono::system_clock::now()); }

// When a file found in the folder came: its modification time, as `added` shows it.
std::string mtime_text(int64_t mtime) {
    // The number is a raw tick count of the file clock, as scan_folder() and found_file() take it.
    // Its epoch and tick length depend on the standard library, so it must go through file_clock
    // and not be read as Unix seconds.
    const fs::file_time_type at{fs::file_time_type::duration(mtime)};
    return util::local_time_text(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(at)));
}

using util::generic_utf8;

// Goes by the leading dot alone, on every platform; file attributes are not looked at.
bool hidden(const fs::path& path) {
    const std::string name = util::path_utf8(path.filename());
    return !name.empty() && name.front() == '.';
}

// Upper and lower case are alike here, so "PAD.SYX" counts as well.
bool is_syx(const fs::path& path) { return util::ascii_lower(util::path_utf8(path.extension())) == ".syx"; }

// Strips blanks at both ends and leaves inner ones. Text of nothing but blanks comes out empty,
// which clean_tags() uses to drop a tag and rename() to refuse a name.
std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A temporary file of a write that never finished (the program killed
// half-way): ".<file>.XXXXXX", or ".<file>.<process>-<tick>.tmp" on Windows,
// beside a program file or a sidecar.
bool leftover_temp(const std::string& name) {
    // Splits at the last dot. ".E05.syx.a1B2c3" gives the target "E05.syx" and the suffix
    // "a1B2c3"; ".E05.syx.812-4411.tmp" gives "E05.syx.812-4411" and "tmp", and the stamp is cut
    // off in a second step.
    const auto dot = name.rfind('.');
    // A name such as ".hidden" has its only dot at the front and so no target to speak of.
    if (name.size() < 2 || name.front() != '.' || dot == 0 || dot == std::string::npos) return false;
    std::string target = name.substr(1, dot - 1);
    const std::string suffix = name.substr(dot + 1);
    const auto all = [](const std::string& text, auto ok) { return !text.empty() && std::ranges::all_of(text, ok); };
    if (suffix == "tmp") {
        const auto stamp_dot = target.rfind('.');
        if (stamp_dot == std::string::npos) return false;
        const std::string stamp = target.substr(stamp_dot + 1);
        target.resize(stamp_dot);
        if (!all(stamp, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-'; })) return false;
    } else if (suffix.size() != 6 || !all(suffix, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
        return false;
    }
    // The target must be something the library itself writes. Without this test a foreign hidden
    // file such as ".photo.abcdef" would match the pattern and be removed by a tidying scan.
    return is_syx(util::utf8_path(target)) || target == sidecar_name;
}

// Older than this, a temporary file is no longer being written by anyone.
constexpr auto leftover_age = std::chrono::minutes(10);

// The program files under `root` (hidden files and folders left out), with
// their paths relative to it, in path order.
struct Scan {
    // Sorted by relative path once scan_folder() returns; size and time come from the same look at
    // the file.
    std::vector<FoundFile> files;
    std::vector<std::string> problems;
};

// `tidy`: the library's own folder, where the temporary files of writes
// that never finished are removed (never in a folder imported from).
Scan scan_folder(const fs::path& root, bool tidy = false) {
    Scan scan;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    // The error_code forms are used throughout so that a failure ends the walk instead of
    // throwing. Folders that may not be entered are skipped and do not end it.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, which the loop condition tests: trouble with one file must not end
        // the whole walk.
        std::error_code item;
        if (hidden(it->path())) {
            if (it->is_directory(item)) {
                // Without this the next increment would go down into the hidden folder and list
                // its files.
                it.disable_recursion_pending();
            } else if (tidy && leftover_temp(util::path_utf8(it->path().filename())) &&
                       now - it->last_write_time(item) > leftover_age && !item) {
                // Reached only when the name fits leftover_temp(), the age is above leftover_age
                // and the time was read without error. A failed removal is ignored, and the next
                // tidying scan tries again.
                fs::remove(it->path(), item);
            }
            continue;
        }
        // A folder whose name ends in .syx is not taken as a file, but the walk still goes into
        // it.
        if (!is_syx(it->path()) || !it->is_regular_file(item)) continue;
        const auto size = it->file_size(item);
        const auto mtime = it->last_write_time(item);
        if (item) {
            scan.problems.push_back(generic_utf8(it->path().lexically_relative(root)) + ": could not be read (" +
                                    item.message() + ")");
            continue;
        }
        scan.files.push_back({generic_utf8(it->path().lexically_relative(root)), int64_t(size),
                              int64_t(mtime.time_since_epoch().count())});
    }
    if (ec) scan.problems.push_back(util::path_utf8(root) + ": could not be read to the end (" + ec.message() + ")");
    // A fixed order makes the result repeatable: of two new files with the same program, the first
    // by path creates the entry and the second becomes one more path of it. The comparison is by
    // bytes, so "Z" comes before "a".
    std::ranges::sort(scan.files, {}, &FoundFile::rel);
    return scan;
}

// Looks at a file just written or moved, so that the index holds the size and time the next scan
// will find. If they differed, refresh_index() would take the file for changed and read it again.
std::optional<FoundFile> found_file(const fs::path& path, const std::string& rel) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const auto mtime = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return FoundFile{rel, int64_t(size), int64_t(mtime.time_since_epoch().count())};
}

// The order of steps matters: trimming can make tags empty or equal, and std::unique removes only
// neighbours, so the sort has to come before it. {" pad", "bass", "", "pad "} becomes {"bass",
// "pad"}. Tags that differ in case stay apart.
std::vector<std::string> clean_tags(std::vector<std::string> tags) {
    for (auto& tag : tags) tag = trimmed(tag);
    std::erase_if(tags, [](const std::string& tag) { return tag.empty(); });
    std::ranges::sort(tags);
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return tags;
}

// Files going into the index during one pass: which folders' sidecars to
// write afterwards, and the sidecars read for what they say of new files.
class Pass {
public:
    // Both references are kept, so index and report must outlive the pass. Files are placed,
    // touched or forgotten first, and write_sidecars() comes last, since it works from the folders
    // gathered until then.
    Pass(Index& index, ImportReport& report) : index_(index), report_(report) {}

    // Files the index for the readable file at `file`, which belonged to the
    // entry `known` (or is new: 0): same bytes as an entry make it one more
    // path of that entry; a changed file alone in its entry changes the entry
    // (what the user said of it stays); otherwise a new entry, with what the
    // old entry or the folder's sidecar says of it.
    void place(const FoundFile& file, const params::ProgramImage& image, int64_t known) {
        const std::string hash = program_hash(image, index_.map());
        // Noted before the early returns below, so that the folder's sidecar is brought up to date
        // whichever way the file is filed.
        dirs_.insert(folder_of(file.rel));
        if (auto existing = index_.entry_with_hash(hash)) {
            index_.put_path(file, *existing);
            // With `known` 7 and an existing entry 7, the file was merely touched or its program
            // is unchanged, and that is no duplicate. With `known` 0 or 9 it joins entry 7 from
            // outside and is counted.
            if (known != *existing) ++report_.duplicates;
            return;
        }
        const ProgramNames names = program_names(image, index_.map());
        // With a single path, this file is all the entry stands for, so the entry may change with
        // it. If the entry had two paths, the other file would still hold the old program, and the
        // changed one has to get an entry of its own.
        if (known != 0 && index_.paths_of(known).size() == 1) {
            index_.update_program(known, hash, names);
            index_.put_path(file, known);
            return;
        }
        // A file split off from an older entry takes that entry's facts along; only a file new to
        // the index asks the sidecar.
        const EntryFacts facts = known != 0 ? index_.facts(known) : facts_from_sidecar(file, hash);
        const int64_t id = index_.insert_entry(hash, names, facts);
        index_.put_path(file, id);
        own_.insert(id);
        ++report_.added;
    }

    void touched(const std::string& rel) { dirs_.insert(folder_of(rel)); }
    // An entry whose facts the caller set: its own word goes to the sidecars.
    void own(int64_t id) { own_.insert(id); }
    // Every folder the index knows: their sidecars are read for what they say
    // (edited on another computer, say) and written where the index has more.
    void touch_all() { dirs_.merge(index_.indexed_folders()); }
    // The file left the library by the user's hand: its record goes too.
    void forget(const std::string& rel) {
        // The folder is noted as changed too, since write_sidecars() looks up the names to forget
        // only for the folders in `dirs_`.
        dirs_.insert(folder_of(rel));
        forget_[folder_of(rel)].insert(file_name_of(rel));
    }

    // The sidecars of the folders whose files changed, brought together with the index.
    void write_sidecars() {
        // A folder that cannot be written is reported and the others still get their turn. Looking
        // up forget_[dir] makes an empty set where nothing is to be forgotten.
        for (const auto& dir : dirs_) {
            if (auto why = index_.sync_sidecar(dir, report_.problems, own_, forget_[dir]))
                report_.problems.push_back(write_error(dir.empty() ? index_.folder() : index_.path_of(dir), *why));
        }
    }

private:
    // Each folder's sidecar is read at most once in a pass. An unreadable one is remembered as
    // empty, so its problem is reported once and not again for every new file in that folder.
    EntryFacts facts_from_sidecar(const FoundFile& file, const std::string& hash) {
        const std::string dir = folder_of(file.rel);
        auto read = sidecars_.find(dir);
        if (read == sidecars_.end()) {
            // An empty relative folder means the library's own folder.
            const fs::path dir_path = dir.empty() ? index_.folder() : index_.path_of(dir);
            SidecarRead found = read_sidecar(dir_path, util::path_utf8(dir_path / sidecar_name));
            if (!found.problem.empty()) report_.problems.push_back(found.problem);
            read = sidecars_.emplace(dir, found.sidecar.value_or(Sidecar{})).first;
        }
        const Sidecar& sidecar = read->second;
        // By name; a file renamed behind the library's back by its bytes.
        auto record = sidecar.find(file_name_of(file.rel));
        if (record == sidecar.end())
            record = std::ranges::find_if(sidecar, [&](const auto& item) { return item.second.hash == hash; });
        // Starts from what the file itself tells, its place and its modification time. The record
        // found above then goes over it.
        EntryFacts facts{{}, {}, false, source_of(file.rel), mtime_text(file.mtime)};
        if (record != sidecar.end()) {
            const SidecarRecord& r = record->second;
            facts.tags = clean_tags(r.tags);
            facts.notes = r.notes;
            facts.favourite = r.favourite;
            // A record without a source or a date leaves the values derived from the file in
            // place.
            if (!r.source.empty()) facts.source = r.source;
            if (!r.added.empty()) facts.added = r.added;
        }
        return facts;
    }

    Index& index_;
    ImportReport& report_;
    std::set<std::string> dirs_;
    std::map<std::string, Sidecar> sidecars_;
    std::set<int64_t> own_;  // entries whose facts this pass set
    // Folder to file names: the records to be taken out of that folder's sidecar.
    std::map<std::string, std::set<std::string>> forget_;
};

// The end of a change to the files of entries: the sidecars brought together
// with the index, the index kept, what was said kept for take_notices().
std::optional<std::string> finish_change(Pass& pass, Transaction& t, const ImportReport& said,
                                         std::vector<std::string>& notices, std::optional<std::string> failure) {
    // The sidecars are synced while the savepoint is still open: an IndexError from there skips
    // the commit, and the index changes are rolled back. `failure` is passed through untouched, so
    // the steps done before a failure are committed and the caller still hears of it.
    pass.write_sidecars();
    t.commit();
    notices.insert(notices.end(), said.problems.begin(), said.problems.end());
    return failure;
}

// Compares the folder with the index by size and modification time, and reads only the files that
// differ. New and changed files are placed first, then paths no longer on disk are marked missing,
// and entries left without use are dropped last.
ImportReport refresh_index(Index& index, const ImportProgress& progress) {
    ImportReport report;
    Scan scan = scan_folder(index.folder(), true);
    report.problems = std::move(scan.problems);
    const auto known = index.known_paths();
    // These point into scan.files, which must not grow or be reordered from here on.
    std::vector<const FoundFile*> todo;
    for (const auto& file : scan.files) {
        auto k = known.find(file.rel);
        // A file with the same path, size and time is taken as unchanged and not opened, which
        // keeps a refresh of a large library quick.
        if (k == known.end() || k->second.size != file.size || k->second.mtime != file.mtime) todo.push_back(&file);
    }
    Pass pass(index, report);
    // Gathered before the index changes, so that a folder losing its last path in this pass still
    // has its sidecar synced. Folders new to the index are added by place().
    pass.touch_all();
    Transaction t(index.db());
    for (size_t i = 0; i < todo.size(); ++i) {
        // The callback gets the number done and the total, and stops the pass by returning false.
        // Files placed before that stay, because the commit below is still reached.
        if (progress && !progress(i, todo.size())) {
            report.cancelled = true;
            break;
        }
        const FoundFile& file = *todo[i];
        const auto k = known.find(file.rel);
        const int64_t was = k == known.end() ? 0 : k->second.entry;  // ids start at 1
        ProgramFile program = read_program_file(index.map(), index.path_of(file.rel));
        if (!program.image) {
            ++report.broken;
            report.problems.push_back(file.rel + ": " + program.error);
            // A known file that no longer reads as a program loses its path, and its folder's
            // sidecar is synced. A file new to the index leaves no trace but the problem line.
            if (was != 0) {
                index.drop_path(file.rel);
                pass.touched(file.rel);
            }
            continue;
        }
        pass.place(file, *program.image, was);
    }
    // A cancelled pass leaves the files it did not reach (moved ones among
    // them) to the next; their old paths stay until then.
    if (!report.cancelled) {
        if (progress) progress(todo.size(), todo.size());
        std::set<std::string> on_disk;
        for (const auto& file : scan.files) on_disk.insert(file.rel);
        for (const auto& [rel, path] : known) {
            // Paths with a negative size are passed over, so a path already known as missing is
            // not marked a second time.
            if (on_disk.count(rel) || path.size < 0) continue;
            // When "A.syx" of entry 7 was moved to "X/A.syx", the loop above has already given
            // entry 7 the new path by its hash, and here the old path is marked. Marking has to
            // wait for the loop, or the entry would look lost while its file was still to be
            // found.
            index.mark_missing(rel);
            pass.touched(rel);
        }
        index.drop_found_elsewhere();
        index.drop_orphans();
    }
    // Committed before the sidecars are written: an error there no longer undoes the indexing
    // above.
    t.commit();
    pass.write_sidecars();
    return report;
}

// The program written into the library as a new file in `subfolder`, named
// after it, and its entry (not yet in any sidecar).
// Files of one name numbered " 2", " 3" … at most this far.
constexpr unsigned max_name_clashes = 10000;

// Without an `id` the call failed and `error` says why. `rel` can be set even then, when the file
// was written but could not be looked at afterwards.
struct Kept {
    std::optional<int64_t> id;
    std::string rel;
    std::string error;
};

// `stem`: the file's name without .syx (empty: the program's name).
// `written`: set to the file's path (relative) as soon as it is on disk.
Kept keep_file(Index& index, const params::ProgramImage& program, const std::string& hash, std::string_view subfolder,
               const EntryFacts& facts, std::string_view stem_wanted = {}, std::string* written = nullptr) {
    const fs::path sub = util::utf8_path(std::string(subfolder));
    // Any ".." is refused, even in "a/../b", which would stay inside. The test comes before a
    // folder is created, so a refused path leaves nothing on disk.
    const bool escapes = std::ranges::any_of(sub, [](const fs::path& part) { return part == ".."; });
    if (sub.has_root_path() || escapes) return {std::nullopt, {}, "Not a folder inside the library: " + std::string(subfolder)};
    // Joining an empty path would add a trailing separator, so the plain folder is used instead.
    const fs::path dir = sub.empty() ? index.folder() : index.folder() / sub;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return {std::nullopt, {}, write_error(dir, ec.message())};

    const ProgramNames names = program_names(program, index.map());
    const std::string stem = safe_file_stem(stem_wanted.empty() ? std::string_view(names.name) : stem_wanted);
    // The first free name, taken in the same step as the file is written:
    // another Synthdesk saving beside this one never gets the same name.
    const auto bytes = params::syx_bytes(program, index.map());
    fs::path path;
    for (unsigned n = 1;; ++n) {
        // The names tried are "Pad.syx", "Pad 2.syx" and so on up to "Pad 10000.syx"; after that
        // the call gives up, which keeps the loop finite.
        if (n > max_name_clashes) return {std::nullopt, {}, write_error(dir, "no free file name for " + stem)};
        path = dir / util::utf8_path(n == 1 ? stem + ".syx" : stem + " " + std::to_string(n) + ".syx");
        const auto written = util::write_new_file(path, bytes);
        if (written.exists) {
            // The same bytes under that name already: the file of a save whose
            // index step failed. It is taken as it is, not copied again.
            if (const auto there = util::read_file(path); there.bytes && *there.bytes == bytes) break;
            continue;
        }
        if (written.error) return {std::nullopt, {}, write_error(dir, *written.error)};
        break;
    }
    const std::string rel = generic_utf8(path.lexically_relative(index.folder()));
    // Set before the steps that can still fail or throw. add() reads it in its catch block to tell
    // a program that is on disk but not indexed from one that was never written.
    if (written) *written = rel;
    const auto found = found_file(path, rel);
    if (!found) return {std::nullopt, rel, write_error(dir, "the file written is not there")};
    // The entry comes first because the path needs its id.
    const int64_t id = index.insert_entry(hash, names, facts);
    index.put_path(*found, id);
    return {id, rel, {}};
}

}  // namespace

std::optional<fs::path> default_folder() {
    auto data = util::app_folder(util::Folder::data);
    if (!data) return std::nullopt;
    return *data / "library";
}

std::string unit_source(const std::string& code) { return code + " " + util::local_time_text("%Y-%m-%d"); }

Library::Library(std::unique_ptr<State> state) : state_(std::move(state)) {}
Library::~Library() = default;

std::unique_ptr<Library> Library::open(std::shared_ptr<const params::ParamMap> map, fs::path folder, std::string& error) {
    error.clear();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "Could not create the library folder " + util::path_utf8(folder) + ": " + ec.message();
        return nullptr;
    }
    // Tested before SQLite gets to open the index, so that a folder without write access is
    // reported as just that.
    if (auto why = util::check_writable(folder / index_file_name)) {
        error = write_error(folder, *why);
        return nullptr;
    }
    auto state = std::unique_ptr<State>(new State{Index(std::move(map), folder), {}, true, {}, {}});
    try {
        state->index.open();
    } catch (const IndexError& e) {
        error = "Could not open the library index in " + util::path_utf8(folder) + ": " + e.what();
        return nullptr;
    }
    std::unique_ptr<Library> library(new Library(std::move(state)));
    // refresh() turns an IndexError into a problem line, so the library still opens then, and the
    // trouble waits in the notices.
    library->state_->notices = library->refresh().problems;
    return library;
}

const fs::path& Library::folder() const { return state_->index.folder(); }

// Hands the notices over and leaves the list empty, so each is given out once.
std::vector<std::string> Library::take_notices() { return std::exchange(state_->notices, {}); }

ImportReport Library::refresh(const ImportProgress& progress) {
    // Set before the attempt, because a refresh that fails half-way may have changed the index
    // too.
    state_->cache_stale = true;
    try {
        return refresh_index(state_->index, progress);
    } catch (const IndexError& e) {
        ImportReport report;
        report.problems.push_back(write_error(folder(), e.what()));
        return report;
    }
}

ProgramFile Library::program(int64_t id) const {
    const CachedEntry* cached = state_->cached(id);
    if (!cached) return {std::nullopt, gone_text};
    ProgramFile last{std::nullopt, gone_text};
    // The missing state is told apart here so that the user reads why there is no file, with the
    // first path, instead of a plain read error.
    if (cached->entry.missing)
        return {std::nullopt, util::path_utf8(cached->entry.paths.front()) + ": " + missing_text};
    // The paths of an entry hold the same program, so the first readable file will do. If none can
    // be read, the error of the last one tried is returned, with its path in front.
    for (const auto& path : cached->entry.paths) {
        last = read_program_file(state_->index.map(), folder() / path);
        if (last.image) return last;
        last.error = util::path_utf8(path) + ": " + last.error;
    }
    return last;
}

Library::Added Library::add(const params::ProgramImage& image, std::string_view subfolder, std::string_view source) {
    Index& index = state_->index;
    const params::ProgramImage program = params::program_snapshot(image, index.map());
    // Checked before hashing and writing, so that an image without this part leaves neither file
    // nor entry.
    if (!program.get("prog")) return {std::nullopt, false, "Nothing to keep: the program has no data.", {}};
    const std::string hash = program_hash(program, index.map());
    // A program already held is answered with its entry and `added` false; no second file is
    // written and the given source is not used.
    if (auto found = find_hash(hash)) return {found, false, {}, {}};
    // Declared outside the try block, since the catch block has to know whether the file was
    // written before the index failed.
    std::string written;  // the file, once it is on disk
    try {
        Transaction t(index.db());
        const Kept kept =
            keep_file(index, program, hash, subfolder, {{}, {}, false, std::string(source), now_text()}, {}, &written);
        // Returning without commit() rolls the savepoint back, so a file that could not be kept
        // leaves no entry behind.
        if (!kept.id) return {std::nullopt, false, kept.error, {}};
        const std::string dir = folder_of(kept.rel);
        std::string warning;
        // The program is on disk and in the index: only where it came from
        // could not be written beside it.
        if (auto why = index.sync_sidecar(dir, state_->notices, {*kept.id}))
            warning = "where it came from could not be kept: " + write_error(dir.empty() ? folder() : index.path_of(dir), *why);
        t.commit();
        // Marked before entry() is called below, so that entries cached before the insert are not
        // taken as current.
        state_->cache_stale = true;
        return {entry(*kept.id), true, {}, warning};
    } catch (const IndexError& e) {
        state_->cache_stale = true;
        // The file is there but no entry is, so `added` is true while the entry is empty; callers
        // must not take one for the other. The next open() runs a refresh, which finds the file as
        // a new one.
        if (!written.empty())
            return {std::nullopt, true, {},
                    "it is in " + written + ", but the library's index could not take it (" + e.what() +
                        "); the library lists it after the next start."};
        return {std::nullopt, false, write_error(folder(), e.what()), {}};
    }
}

Library::Added Library::keep_recent(const params::ProgramImage& image, std::string_view source) {
    Added added = add(image, recent_folder_name, source);
    // A program the library already had adds no file, so nothing needs to make room.
    if (added.added) state_->prune_recent();
    return added;
}

void Library::State::prune_recent() {
    const std::string prefix = std::string(recent_folder_name) + "/";
    try {
        // What the user marked (a favourite, tags, notes) is kept: only
        // copies nobody said anything of count towards the limit and go.
        std::vector<std::string> recent;
        // The comparison by substr() takes the folder name literally, where LIKE would read % and
        // _ as wildcards. Missing files (size below 0) do not count, and the oldest come first,
        // with the path deciding between equal times.
        auto& s = index.sql("SELECT path FROM paths JOIN entries ON entries.id = paths.entry"
                            " WHERE substr(path, 1, ?1) = ?2 AND size >= 0 AND favourite = 0 AND notes = ''"
                            " AND NOT EXISTS (SELECT 1 FROM tags WHERE tags.entry = entries.id)"
                            " ORDER BY mtime, path")
                      .bind(1, int64_t(prefix.size()))
                      .bind(2, prefix);
        // All rows are read into the list before anything is dropped, so the query is not stepped
        // while the tables under it change.
        while (s.step()) {
            std::string rel = s.text(0);
            // The prefix also matches files in folders further down; only those directly in the
            // recent folder are taken.
            if (folder_of(rel) == recent_folder_name) recent.push_back(std::move(rel));
        }
        // This also guards the unsigned subtraction in the loop below, which would wrap round for
        // a shorter list.
        if (recent.size() <= recent_limit) return;
        Transaction t(index.db());
        std::set<std::string> trashed;
        // With a limit of 50 and 53 copies found, indexes 0 to 2 go, the three oldest.
        for (size_t i = 0; i < recent.size() - recent_limit; ++i) {
            // A file that cannot be moved keeps its path in the index and its sidecar record, and
            // the next ones are still tried.
            if (auto why = move_to_trash(index.path_of(recent[i]))) {
                notices.push_back("Could not move " + recent[i] + " to the trash: " + *why);
                continue;
            }
            index.drop_path(recent[i]);
            trashed.insert(file_name_of(recent[i]));
        }
        index.drop_orphans();
        if (auto why = index.sync_sidecar(recent_folder_name, notices, {}, trashed))
            notices.push_back(write_error(index.path_of(recent_folder_name), *why));
        t.commit();
    } catch (const IndexError& e) {
        notices.push_back(write_error(index.folder(), e.what()));
    }
    cache_stale = true;
}

// Copies the files into the library one by one, inside a single savepoint. Unreadable files and
// duplicates are counted and skipped, while a failed write ends the loop. The sidecars follow at
// the end, one sync for each folder that got a file.
ImportReport Library::State::import(const std::vector<Incoming>& files, const ImportProgress& progress) {
    ImportReport report;
    cache_stale = true;
    std::set<std::string> folders;
    std::set<int64_t> added;
    try {
        Transaction t(index.db());
        for (size_t i = 0; i < files.size(); ++i) {
            if (progress && !progress(i, files.size())) {
                // The files copied so far are kept: the sidecars and the commit below run after a
                // cancel as well.
                report.cancelled = true;
                break;
            }
            const auto& [path, shown, subfolder, stem] = files[i];
            ProgramFile program = read_program_file(index.map(), path);
            if (!program.image) {
                ++report.broken;
                report.problems.push_back(shown + ": " + program.error);
                continue;
            }
            const std::string hash = program_hash(*program.image, index.map());
            // This also catches two equal files within one import, because the first is in the
            // index by the time the second is looked up.
            if (index.entry_with_hash(hash)) {
                ++report.duplicates;
                continue;
            }
            // Where it came from, as the user would find it again.
            const std::string source = "imported from " + util::path_utf8(path.lexically_normal());
            const Kept kept = keep_file(index, *program.image, hash, subfolder, {{}, {}, false, source, now_text()}, stem);
            if (!kept.id) {
                // The folder takes no more files: the rest would fail alike.
                report.problems.push_back(kept.error);
                // Counts the file that failed along with the rest: of 10 files with the failure at
                // index 4, 6 were not copied.
                report.not_copied = files.size() - i;
                break;
            }
            folders.insert(folder_of(kept.rel));
            added.insert(*kept.id);
            ++report.added;
        }
        if (!report.cancelled && progress) progress(files.size(), files.size());
        for (const auto& dir : folders)
            if (auto why = index.sync_sidecar(dir, report.problems, added))
                report.problems.push_back(write_error(dir.empty() ? index.folder() : index.path_of(dir), *why));
        t.commit();
    } catch (const IndexError& e) {
        report.problems.push_back(write_error(index.folder(), e.what()));
    }
    return report;
}

ImportReport Library::import_folder(const fs::path& folder, const ImportProgress& progress) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        ImportReport report;
        report.problems.push_back(util::path_utf8(folder) + ": not a folder");
        return report;
    }
    Scan scan = scan_folder(folder);
    // The folder comes in as a folder of the library of its name, with its
    // own folders inside and every file keeping its name.
    const fs::path whole = fs::absolute(folder, ec).lexically_normal();
    // The normal form of "pads/" ends in a separator and has no file name, so the name is taken
    // from its parent path, "pads". For a root folder even that is empty, and "Imported" is used.
    std::string base = util::path_utf8((whole.has_filename() ? whole : whole.parent_path()).filename());
    base = base.empty() ? std::string("Imported") : safe_file_stem(base);
    std::vector<State::Incoming> files;
    for (const auto& file : scan.files) {
        const fs::path rel = util::utf8_path(file.rel);
        std::string sub = base;
        // Each folder name is made safe on its own, and the separators between them stay.
        // "Lead/Old/x.syx" in a folder "pads" goes to "pads/Lead/Old".
        for (const auto& part : rel.parent_path()) sub += "/" + safe_file_stem(util::path_utf8(part));
        files.push_back({folder / rel, file.rel, sub, util::path_utf8(rel.stem())});
    }
    ImportReport report = state_->import(files, progress);
    // Files the scan could not read never reached import(), so their problems are added here, in
    // front of those from the copying.
    report.problems.insert(report.problems.begin(), scan.problems.begin(), scan.problems.end());
    return report;
}

ImportReport Library::import_files(const std::vector<fs::path>& files) {
    std::vector<State::Incoming> named;
    // The empty subfolder puts files picked one by one directly into the library folder, each
    // under its own name.
    for (const auto& file : files) named.push_back({file, util::path_utf8(file), "", util::path_utf8(file.stem())});
    return state_->import(named, {});
}

// The common path of the setters for tags, notes and favourite: `change` alters the index, the
// search text is renewed, and the sidecars follow before the commit.
std::optional<std::string> Library::State::edit(int64_t id, const std::function<void(Index&)>& change) {
    try {
        const auto rels = index.paths_of(id);
        if (rels.empty()) return gone_text;
        Transaction t(index.db());
        change(index);
        index.reindex_text(id);
        std::set<std::string> dirs;
        // An entry can have files in several folders, and each of those sidecars holds its facts.
        // The set makes sure that a folder with two of the files is synced once.
        for (const auto& rel : rels) dirs.insert(folder_of(rel));
        for (const auto& dir : dirs) {
            // A sidecar that cannot be written ends the edit before the commit, so the savepoint
            // takes the change to the index back and the caller gets the reason.
            if (auto why = index.sync_sidecar(dir, notices, {id}))
                return write_error(dir.empty() ? index.folder() : index.path_of(dir), *why);
        }
        t.commit();
        cache_stale = true;
        return std::nullopt;
    } catch (const IndexError& e) {
        cache_stale = true;
        return write_error(index.folder(), e.what());
    }
}

std::optional<std::string> Library::set_tags(int64_t id, std::vector<std::string> tags) {
    // Moving the tags out is fine because edit() calls the function at most once.
    return state_->edit(id, [&](Index& index) { index.put_tags(id, clean_tags(std::move(tags))); });
}

std::optional<std::string> Library::set_notes(int64_t id, const std::string& notes) {
    return state_->edit(id, [&](Index& index) {
        index.sql("UPDATE entries SET notes = ?2 WHERE id = ?1").bind(1, id).bind(2, notes).run();
    });
}

std::optional<std::string> Library::set_favourite(int64_t id, bool favourite) {
    return state_->edit(id, [&](Index& index) {
        index.sql("UPDATE entries SET favourite = ?2 WHERE id = ?1").bind(1, id).bind(2, int64_t(favourite)).run();
    });
}

std::optional<std::string> Library::rename(int64_t id, const std::string& name) {
    const std::string wanted = trimmed(name);
    if (wanted.empty()) return "A program needs a name.";
    Index& index = state_->index;
    state_->cache_stale = true;
    try {
        const auto rels = index.paths_of(id);
        if (rels.empty()) return gone_text;
        // Each file rewritten with the new name (atomically); a failure stops
        // there, and the files already rewritten are filed as they now are.
        struct Rewritten {
            FoundFile file;
            params::ProgramImage image;
        };
        // The files are rewritten first and the index is touched afterwards, so this list says
        // exactly which files now carry the new name, even when a later one failed.
        std::vector<Rewritten> done;
        std::optional<std::string> failure;
        for (const auto& rel : rels) {
            const fs::path path = index.path_of(rel);
            auto bytes = util::read_file(path);
            if (!bytes.bytes) {
                failure = rel + ": could not be read (" + bytes.error + ")";
                break;
            }
            ProgramFile program = program_from_bytes(*bytes.bytes, index.map());
            if (!program.image) {
                failure = rel + ": " + program.error;
                break;
            }
            const auto renamed = with_program_name(*bytes.bytes, *program.image, index.map(), wanted);
            if (auto why = util::write_file_atomic(path, renamed)) {
                failure = write_error(path.parent_path(), *why);
                break;
            }
            auto found = found_file(path, rel);
            // The program is parsed again from the bytes written, so the index gets the name as it
            // is stored in the file and not as it was typed.
            ProgramFile now = program_from_bytes(renamed, index.map());
            if (!found || !now.image) {
                failure = rel + ": could not be read back";
                break;
            }
            done.push_back({*found, std::move(*now.image)});
        }
        // With no file rewritten there is nothing to file anew. The entry had at least one path,
        // so `failure` is set here.
        if (done.empty()) return failure;

        Transaction t(index.db());
        const std::string hash = program_hash(done.front().image, index.map());
        const auto holder = index.entry_with_hash(hash);
        ImportReport unused;
        Pass pass(index, unused);
        // The entry may keep its id only if every file was rewritten and no other entry holds the
        // new hash. A holder equal to `id` means that the rename left the hash as it was.
        if (done.size() == rels.size() && (!holder || *holder == id)) {
            // The usual case: the entry keeps its id.
            index.update_program(id, hash, program_names(done.front().image, index.map()));
            for (const auto& d : done) {
                index.put_path(d.file, id);
                pass.touched(d.file.rel);
            }
        } else {
            // If one of two files was rewritten, place() gives it an entry of its own with the old
            // facts. If entry 9 already holds the new hash, the files become paths of 9, and the
            // old entry is dropped once it has none left.
            for (const auto& d : done) pass.place(d.file, d.image, id);
            index.drop_orphans();
        }
        pass.write_sidecars();
        if (!unused.problems.empty()) {
            state_->notices.insert(state_->notices.end(), unused.problems.begin(), unused.problems.end());
        }
        t.commit();
        // Can carry a reason although part of the work was committed: the files renamed before the
        // failure stay renamed.
        return failure;
    } catch (const IndexError& e) {
        return write_error(folder(), e.what());
    }
}

// Puts the files of the entry in the trash one after another, dropping each path only once its
// file is gone. After a failure the entry lives on with the paths that are left.
std::optional<std::string> Library::remove(int64_t id) {
    Index& index = state_->index;
    state_->cache_stale = true;
    try {
        const auto rels = index.paths_of(id);
        if (rels.empty()) return gone_text;
        std::optional<std::string> failure;
        ImportReport said;
        Pass pass(index, said);
        Transaction t(index.db());
        for (const auto& rel : rels) {
            // A missing file has nothing to put in the trash: what was known
            // of it goes, as the user asked.
            std::error_code ec;
            // If the check itself fails, the file counts as there. The attempt to trash it then
            // decides, and what is known of it is not dropped on a guess.
            const bool there = fs::exists(index.path_of(rel), ec) || ec;
            if (there) {
                if (auto why = move_to_trash(index.path_of(rel))) {
                    failure = "Could not move " + rel + " to the trash: " + *why;
                    break;
                }
            }
            index.drop_path(rel);
            pass.forget(rel);
        }
        // Removes the entry itself when its last path went in the loop above.
        index.drop_orphans();
        return finish_change(pass, t, said, state_->notices, failure);
    } catch (const IndexError& e) {
        return write_error(folder(), e.what());
    }
}

std::optional<std::string> Library::move_to(int64_t id, const std::string& into) {
    Index& index = state_->index;
    const fs::path sub = util::utf8_path(into);
    if (sub.has_root_path() || std::ranges::any_of(sub, [](const fs::path& part) { return part == ".."; }))
        return "Not a folder inside the library: " + into;
    const fs::path dir = into.empty() ? index.folder() : index.folder() / sub;
    state_->cache_stale = true;
    try {
        // Missing files have nothing to move, so an entry with only missing ones is answered like
        // one that is gone.
        const auto rels = index.present_paths_of(id);
        if (rels.empty()) return gone_text;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return write_error(dir, ec.message());
        ImportReport said;
        Pass pass(index, said);
        // The facts in the index are to win over what a sidecar in the target folder may say of
        // this entry.
        pass.own(id);
        Transaction t(index.db());
        std::optional<std::string> failure;
        for (const auto& rel : rels) {
            // A copy already in the target folder stays as it is; otherwise it would clash with
            // its own name and get a number.
            if (folder_of(rel) == generic_utf8(sub)) continue;
            const fs::path from = index.path_of(rel);
            const std::string name = file_name_of(rel);
            const fs::path stem = util::utf8_path(name).stem();
            fs::path to;
            for (unsigned n = 1;; ++n) {
                if (n > max_name_clashes) return write_error(dir, "no free file name for " + name);
                // "Pad.syx" is tried first, then "Pad 2.syx" and so on. The parts are joined in
                // the platform's native string form, so the stem is not converted on the way.
                to = dir / (n == 1 ? util::utf8_path(name)
                                   : fs::path(stem.native() + util::utf8_path(" " + std::to_string(n) + ".syx").native()));
                if (!fs::exists(to, ec)) break;
            }
            // What was said of it is there before the file is.
            if (auto why = index.note_in_sidecar(generic_utf8(sub), util::path_utf8(to.filename()), id)) {
                failure = write_error(dir, *why);
                break;
            }
            fs::rename(from, to, ec);
            if (ec) {
                failure = "Could not move " + rel + ": " + ec.message();
                break;
            }
            const std::string moved = generic_utf8(to.lexically_relative(index.folder()));
            // The entry may be without a path until the new one is put in. That does no harm,
            // since orphans are not dropped in this function.
            index.drop_path(rel);
            pass.forget(rel);
            if (const auto found = found_file(to, moved)) index.put_path(*found, id);
            pass.touched(moved);
        }
        return finish_change(pass, t, said, state_->notices, failure);
    } catch (const IndexError& e) {
        return write_error(folder(), e.what());
    }
}

std::optional<std::string> Library::rename_folder(const std::string& from, const std::string& to) {
    // Stricter than the check in move_to(): an empty path or "." would name the library folder
    // itself, which must not be renamed from here.
    const auto inside = [](const fs::path& sub) {
        return !sub.empty() && !sub.has_root_path() &&
               std::ranges::none_of(sub, [](const fs::path& part) { return part == ".." || part == "."; });
    };
    const fs::path old_sub = util::utf8_path(from), new_sub = util::utf8_path(to);
    if (!inside(old_sub)) return "Not a folder inside the library: " + from;
    if (!inside(new_sub)) return "Not a folder inside the library: " + to;
    // Refused in both directions, because keep_recent() and prune_recent() work with this fixed
    // name: another folder given the name would have its files pruned.
    if (generic_utf8(old_sub) == recent_folder_name || generic_utf8(new_sub) == recent_folder_name)
        return std::string("Recent is the editor's own folder: it keeps its name.");
    const fs::path source = folder() / old_sub, target = folder() / new_sub;
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return "There is no folder " + from + " in the library.";
    if (fs::exists(target, ec)) return "The library has a folder " + to + " already: choose another name.";
    // A new name such as "Live/Set A" needs "Live" to exist before the rename.
    if (!new_sub.parent_path().empty()) fs::create_directories(target.parent_path(), ec);
    fs::rename(source, target, ec);
    if (ec) return "Could not rename " + from + ": " + ec.message();
    // The files are where they were, under another folder's name: the index
    // follows them (what was said of them is in the sidecars that went along).
    const ImportReport looked = refresh();
    // Added to the notices and not returned: the folder has its new name by now, so the call
    // itself succeeded.
    if (!looked.problems.empty()) state_->notices.insert(state_->notices.end(), looked.problems.begin(), looked.problems.end());
    return std::nullopt;
}

// Writes a program back from its bytes, with the folder, file name and facts that `was` remembers.
// The entry gets a new id.
Library::Added Library::put_back(const Entry& was, const std::vector<uint8_t>& bytes) {
    Index& index = state_->index;
    const ProgramFile program = program_from_bytes(bytes, index.map());
    if (!program.image) return {std::nullopt, false, program.error, {}};
    const std::string hash = program_hash(*program.image, index.map());
    // If the library holds the program by now, that entry is returned as it is, and the facts in
    // `was` are not put on it.
    if (auto found = find_hash(hash)) return {found, false, {}, {}};
    // Without a path the folder and the stem are both empty, so the file goes into the library
    // folder under the program's own name.
    const std::string rel = was.paths.empty() ? std::string() : generic_utf8(was.paths.front());
    try {
        Transaction t(index.db());
        const EntryFacts facts{was.tags, was.notes, was.favourite, was.source, was.added};
        const Kept kept =
            keep_file(index, *program.image, hash, folder_of(rel), facts, util::path_utf8(util::utf8_path(rel).stem()));
        if (!kept.id) return {std::nullopt, false, kept.error, {}};
        std::string warning;
        if (auto why = index.sync_sidecar(folder_of(kept.rel), state_->notices, {*kept.id}))
            warning = write_error(index.path_of(folder_of(kept.rel)), *why);
        t.commit();
        state_->cache_stale = true;
        return {entry(*kept.id), true, {}, warning};
    } catch (const IndexError& e) {
        state_->cache_stale = true;
        return {std::nullopt, false, write_error(folder(), e.what()), {}};
    }
}

namespace {

// The programs of the entries, or why one could not be read.
struct Exported {
    // A list and not a map: two programs may share a name, and the order of the ids is kept.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // name, bytes
    std::string error;
};

// Reads all programs before the callers write anything, so one unreadable program means that no
// file is written at all.
Exported exported(const Library& library, const params::ParamMap& map, const std::vector<int64_t>& ids) {
    Exported out;
    for (const int64_t id : ids) {
        const auto entry = library.entry(id);
        const ProgramFile file = library.program(id);
        if (!entry || !file.image) {
            // For an id that is gone there is no name to show, and the error from program() says
            // so by itself.
            out.error = "Nothing was exported: " + (entry ? "\"" + entry->name + "\": " : std::string()) + file.error;
            return out;
        }
        out.files.emplace_back(entry->name, params::syx_bytes(*file.image, map));
    }
    return out;
}

}  // namespace

std::optional<std::string> Library::export_file(const std::vector<int64_t>& ids, const fs::path& file) const {
    const Exported programs = exported(*this, state_->index.map(), ids);
    if (!programs.error.empty()) return programs.error;
    std::vector<uint8_t> bytes;
    // The programs are put one after another in the order of the ids, as a .syx file can hold
    // several messages.
    for (const auto& [name, one] : programs.files) bytes.insert(bytes.end(), one.begin(), one.end());
    if (auto why = util::write_file_atomic(file, bytes)) return "Could not write " + util::path_utf8(file) + ": " + *why;
    return std::nullopt;
}

std::optional<std::string> Library::export_folder(const std::vector<int64_t>& ids, const fs::path& folder) const {
    const Exported programs = exported(*this, state_->index.map(), ids);
    if (!programs.error.empty()) return programs.error;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "Could not make the folder " + util::path_utf8(folder) + ": " + ec.message();
    for (const auto& [name, bytes] : programs.files) {
        const std::string stem = safe_file_stem(name);
        // Two programs named "Pad" become "Pad.syx" and "Pad 2.syx". Files already in the folder
        // are passed over, not overwritten, so a second export into it adds numbered copies.
        for (unsigned n = 1;; ++n) {
            if (n > max_name_clashes) return "No free file name for " + stem + " in " + util::path_utf8(folder);
            const fs::path path = folder / util::utf8_path(n == 1 ? stem + ".syx" : stem + " " + std::to_string(n) + ".syx");
            const auto written = util::write_new_file(path, bytes);
            if (written.exists) continue;
            if (written.error) return "Could not write " + util::path_utf8(path) + ": " + *written.error;
            break;
        }
    }
    return std::nullopt;
}

}  // namespace library
