#pragma once
// The program library: a folder of plain .syx files (one program each, the
// truth, readable by any tool) and beside it an index that makes them quick
// to find. The index is a cache: it is rebuilt from the files whenever it is
// missing, damaged or stale. What only the user can say about a program (tags,
// notes, favourite) lives in the index and in a small sidecar file per folder,
// so a rebuild keeps it. Two files with the same program bytes are one entry
// with two paths. No window code: the editor and the console modes use it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace library {

// Where the library lives unless the user chose another folder:
// <data folder>/Synthdesk/library ($XDG_DATA_HOME or ~/.local/share on Linux).
std::optional<std::filesystem::path> default_folder();

// "E05 2026-12-17": where a copy of the unit's program came from, with today's date.
std::string unit_source(const std::string& code);

inline constexpr const char* recent_folder_name = "Recent";
inline constexpr size_t recent_limit = 500;

// Where an entry came from, as the list shows it: "file", or the unit's slot
// and the day ("E05 2026-12-17").
struct Entry {
    int64_t id = 0;                       // the index's row: valid until the next rebuild
    std::string name;                     // the program name
    std::array<std::string, 4> tones;     // Digital 1, Digital 2, Analog, Drums
    std::string source;
    std::string added;                    // "2026-12-17 10:55"
    std::vector<std::string> tags;        // sorted, unique
    std::string notes;
    bool favourite = false;
    std::string hash;                     // hex digest of the program bytes (program areas, map order)
    std::vector<std::filesystem::path> paths;  // relative to the library folder, sorted
    // Every file of the entry is gone from the folder (moved out, a sync not
    // done yet): what is known of it is kept until the user removes it, and
    // it comes back whole when a file with its name or its bytes does.
    bool missing = false;
    bool operator==(const Entry&) const = default;
};

struct Query {
    std::string text;                     // words; matches name, tone names, tags and notes
    std::vector<std::string> tags;        // every one must be on the entry
    bool favourites_only = false;
    size_t limit = 1000;
    // Only entries with a file in this folder of the library or below it
    // ("Recent", "Backup 2026-12-17 10-00"); empty: every one.
    std::string folder;
};

// Outcome of bringing files in: what was added, what was already there, and
// what could not be read (with a line per broken file: "<path>: <reason>").
struct ImportReport {
    size_t added = 0;
    size_t duplicates = 0;
    size_t broken = 0;
    // Files the library's folder refused (a full disk): the one that failed
    // and those after it, never tried. The reason is the last problem.
    size_t not_copied = 0;
    std::vector<std::string> problems;
    bool cancelled = false;
};

// Progress of a long job: files done and the total (0 when not known yet).
// Returning false cancels.
using ImportProgress = std::function<bool(size_t done, size_t total)>;

// The program areas a file holds, read for the library: nothing (and the
// reason in `error`) when the file is not a .syx program the unit can take.
struct ProgramFile {
    std::optional<params::ProgramImage> image;
    std::string error;
};
ProgramFile read_program_file(const params::ParamMap& map, const std::filesystem::path& path);

// Hex digest of the program areas of `image`, in map order.
std::string program_hash(const params::ProgramImage& image, const params::ParamMap& map);

// A program name made safe as a file name: characters that no file system of
// the three platforms takes (and control characters) become "_", trailing dots
// and spaces go, a leading dot (a hidden file) becomes "_", a name Windows
// keeps for a device ("CON", "LPT1"…) gets "_" after it, empty becomes
// "Untitled"; never longer than 64 bytes.
std::string safe_file_stem(std::string_view name);

class Library {
public:
    // Opens the folder (creating it when missing) and its index; the index is
    // brought up to date with the files (rebuilt when missing, damaged or
    // stale). Nothing, with the reason in `error`, when the folder cannot be
    // used (not creatable, not writable); nothing in it is touched then.
    static std::unique_ptr<Library> open(std::shared_ptr<const params::ParamMap> map, std::filesystem::path folder,
                                         std::string& error);
    ~Library();

    const std::filesystem::path& folder() const;

    // What the library had to say outside a call that reports, taken once:
    // the problems opening found (files that are not programs: "<relative
    // path>: not a JD-Xi program (…)"), a broken sidecar set aside, a Recent
    // copy the trash refused.
    std::vector<std::string> take_notices();

    // Looks at the files again: added, changed and removed ones (by size and
    // modification time) go into or out of the index. Messages for files that
    // could not be read are in `problems` (never deleted, never moved).
    ImportReport refresh(const ImportProgress& progress = {});

    // Ranked: an exact name first, then names starting with the text, then
    // names with a word starting with it, then other matches (tone names, tags,
    // notes); ties by name. An empty text lists everything by name.
    std::vector<Entry> search(const Query& query) const;
    std::optional<Entry> entry(int64_t id) const;
    // Every tag in use, sorted, with the number of entries carrying it.
    std::vector<std::pair<std::string, size_t>> tags() const;
    // Every folder holding a program (and the folders above it), sorted,
    // with the number of entries with a file in it or below it.
    std::vector<std::pair<std::string, size_t>> folders() const;
    size_t size() const;
    // The entry holding these program bytes, if any.
    std::optional<Entry> find_hash(const std::string& hash) const;

    // The program areas of the entry, read from its first readable file.
    ProgramFile program(int64_t id) const;

    // Keeps the program in `subfolder` (relative; "" is the top) as
    // "<name>.syx", numbered " 2", " 3"… on a clash, written atomically, with
    // `source` as its source. When the same bytes are already in the library,
    // nothing is written: the existing entry is returned, and `added` is false.
    struct Added {
        std::optional<Entry> entry;
        bool added = false;
        std::string error;  // empty on success
        // Kept, but said: the file is written and something after it failed
        // (the index, locked by another program; the sidecar). The program
        // is safe; a second try adds no copy.
        std::string warning;
    };
    Added add(const params::ProgramImage& image, std::string_view subfolder, std::string_view source);
    // A copy in Recent when the bytes are not in the library yet; the oldest
    // Recent copies beyond `recent_limit` go to the trash.
    Added keep_recent(const params::ProgramImage& image, std::string_view source);

    // Copies every .syx under `folder` (recursively) into the library (top
    // level); files whose bytes are already in it are counted as duplicates,
    // files that are not programs as broken.
    ImportReport import_folder(const std::filesystem::path& folder, const ImportProgress& progress = {});
    // The same for single files (dropped onto the window).
    ImportReport import_files(const std::vector<std::filesystem::path>& files);

    // Edits of what only the user can say; each is kept in the index and the
    // folder's sidecar at once. Error text, or nothing.
    std::optional<std::string> rename(int64_t id, const std::string& name);  // the program name inside the files too
    std::optional<std::string> set_tags(int64_t id, std::vector<std::string> tags);
    std::optional<std::string> set_notes(int64_t id, const std::string& notes);
    std::optional<std::string> set_favourite(int64_t id, bool favourite);
    // Every file of the entry goes to the desktop trash (never unlinked).
    std::optional<std::string> remove(int64_t id);
    // Every file of the entry into `folder` of the library ("" the top; made
    // when missing), keeping its name (numbered on a clash, never over a
    // file), with what was said of it.
    std::optional<std::string> move_to(int64_t id, const std::string& folder);
    // A folder of the library ("Live set", "Bass/Sub") under another name or
    // place, with everything in it and what was said of it (the sidecars go
    // with their folders); never over a folder that is there, and never
    // Recent (the editor keeps its copies there). Error text, or nothing.
    std::optional<std::string> rename_folder(const std::string& from, const std::string& to);
    // An entry taken away (its first file's bytes) back where it was, with
    // what was said of it: undoing a move to the trash. The trash keeps its copy.
    Added put_back(const Entry& was, const std::vector<uint8_t>& bytes);

    // The entries' programs one after another in one .syx file (replaced
    // atomically when it is there), or each in a file of its own in `folder`
    // (named after the program, numbered on a clash, never over a file).
    // Nothing is written when a program cannot be read. Error text, or nothing.
    std::optional<std::string> export_file(const std::vector<int64_t>& ids, const std::filesystem::path& file) const;
    std::optional<std::string> export_folder(const std::vector<int64_t>& ids, const std::filesystem::path& folder) const;

private:
    struct State;
    explicit Library(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace library
