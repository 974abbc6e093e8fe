#pragma once
// Inside the library: the folder, its index (SQLite) and an in-memory copy of
// the entries that searching reads. Shared by library.cpp and search.cpp.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/index_db.hpp"
#include "library/library.hpp"

namespace library {

inline constexpr const char* index_file_name = ".synthdesk-index.sqlite";

// What the user (or the way the program came in) says about an entry.
struct EntryFacts {
    std::vector<std::string> tags;
    std::string notes;
    bool favourite = false;
    std::string source;
    std::string added;
};

// The names a program carries.
struct ProgramNames {
    std::string name;
    std::array<std::string, 4> tones;
};
ProgramNames program_names(const params::ProgramImage& image, const params::ParamMap& map);

// A program file in the folder.
struct FoundFile {
    std::string rel;  // relative to the library folder, "/"-separated UTF-8
    int64_t size = 0;
    int64_t mtime = 0;  // the file clock's ticks
};

// "A/B" of "A/B/c.syx", "" at the top; and "c.syx".
std::string folder_of(const std::string& rel);
std::string file_name_of(const std::string& rel);

// The index file and what is kept in it. Every call may throw IndexError.
class Index {
public:
    Index(std::shared_ptr<const params::ParamMap> map, std::filesystem::path folder);

    // Opens the index file, checks it, and makes it afresh when it is damaged
    // or of another schema. True when it was made afresh (or new).
    bool open();

    const params::ParamMap& map() const { return *map_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path path_of(const std::string& rel) const;
    Database& db() { return *db_; }

    // A prepared statement for this text, reset and ready for values. Never
    // one that is still being stepped through.
    Statement& sql(std::string_view text);

    std::optional<int64_t> entry_with_hash(const std::string& hash);
    int64_t insert_entry(const std::string& hash, const ProgramNames& names, const EntryFacts& facts);
    void update_program(int64_t id, const std::string& hash, const ProgramNames& names);
    EntryFacts facts(int64_t id);
    void put_tags(int64_t id, const std::vector<std::string>& tags);
    // The search text of the entry made again from its row and tags.
    void reindex_text(int64_t id);

    struct KnownPath {
        int64_t size = 0;
        int64_t mtime = 0;
        int64_t entry = 0;
    };
    std::unordered_map<std::string, KnownPath> known_paths();
    void put_path(const FoundFile& file, int64_t entry);
    void drop_path(const std::string& rel);
    // The file is not in the folder now: its path stays, as missing, with
    // the entry and what is said of it.
    void mark_missing(const std::string& rel);
    // Missing paths of entries that have a file again (moved, or a copy).
    void drop_found_elsewhere();
    // Every path of the entry, missing ones included.
    std::vector<std::string> paths_of(int64_t entry);
    // The paths of the entry whose files are there.
    std::vector<std::string> present_paths_of(int64_t entry);
    // Entries left without a file go.
    void drop_orphans();

    // Brings the folder's sidecar and the index together and writes it. The
    // sidecar is the truth for what is said of a file: a record that differs
    // from the index (another computer's edit, an index copied from elsewhere)
    // is taken into the index, except for the entries in `own`, whose facts
    // the caller has just set. Records of files the index does not know are
    // kept (a file not readable now, or gone with no entry holding its bytes)
    // unless the file is named in `forget` (the user removed it). The
    // system's error text when it could not be written; words about a broken
    // sidecar set aside go to `said`.
    std::optional<std::string> sync_sidecar(const std::string& dir, std::vector<std::string>& said,
                                            const std::set<int64_t>& own = {}, const std::set<std::string>& forget = {});
    // What is said of the entry, written into the folder's sidecar under
    // `name` before a file of it arrives there (a move): a process killed
    // between the file's arrival and the folder's sync leaves the facts with
    // the file, not behind. The system's error text when it could not be written.
    std::optional<std::string> note_in_sidecar(const std::string& dir, const std::string& name, int64_t entry);
    // Every folder holding a path of the index.
    std::set<std::string> indexed_folders();

private:
    void create_schema();

    std::shared_ptr<const params::ParamMap> map_;
    std::filesystem::path folder_;
    std::unique_ptr<Database> db_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;  // after db_: finalised first
};

// An entry as search reads it, with its name in lower case.
struct CachedEntry {
    Entry entry;
    std::string name_key;
};

struct Library::State {
    Index index;
    // Said outside a call that reports (the opening pass, a sidecar set aside).
    std::vector<std::string> notices;

    // The entries as search reads them, read again after every change.
    bool cache_stale = true;
    std::map<int64_t, CachedEntry> cache;
    std::unordered_map<std::string, int64_t> by_hash;

    const std::map<int64_t, CachedEntry>& entries();
    const CachedEntry* cached(int64_t id);

    // A change to what the user says of an entry, kept in the index and the
    // sidecars of its folders together.
    std::optional<std::string> edit(int64_t id, const std::function<void(Index&)>& change);
    // One file to bring in: where it is, how the report names it, the
    // library's folder it goes into and the name it keeps there.
    struct Incoming {
        std::filesystem::path path;
        std::string shown;
        std::string subfolder;
        std::string stem;
    };
    // Copies the files in, each with where it came from as its source.
    ImportReport import(const std::vector<Incoming>& files, const ImportProgress& progress);
    // Recent copies beyond the limit go to the trash, oldest first.
    void prune_recent();
};

}  // namespace library
