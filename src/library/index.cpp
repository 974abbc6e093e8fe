/*
 * Keeps an SQLite index of program files in which an entry stands for one content hash and paths
 * point to entries, so copies of a file share one set of tags and notes. open() comes first, as
 * the queries run on its connection, through statements that sql() caches. Paths are added, marked
 * missing or dropped one by one, and drop_orphans() then clears entries left without a path.
 * sync_sidecar() settles the index's facts against a folder's sidecar and writes the outcome back
 * to it.
 */
#include <algorithm>
#include <map>
#include <set>

#include "library/sidecar.hpp"
#include "library/state.hpp"
#include "params/values.hpp"
#include "util/files.hpp"

namespace library {

namespace {

// "SYND": the index file is ours.
constexpr int64_t application_id = 0x53594E44;
// Raised whenever the tables change shape: an index of another version is made afresh.
constexpr int64_t schema_version = 1;

// Deleting an entry takes its paths and tags along by cascade. entry_text is a virtual table that
// no foreign key reaches: its rowid is the entry's id, and its rows must be kept in step by hand.
constexpr const char* schema = R"sql(
CREATE TABLE entries(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hash TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  tone1 TEXT NOT NULL, tone2 TEXT NOT NULL, tone3 TEXT NOT NULL, tone4 TEXT NOT NULL,
  source TEXT NOT NULL,
  added TEXT NOT NULL,
  favourite INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '');
CREATE TABLE paths(
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  entry INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE);
CREATE INDEX paths_entry ON paths(entry);
CREATE TABLE tags(
  entry INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  PRIMARY KEY(entry, tag)) WITHOUT ROWID;
CREATE VIRTUAL TABLE entry_text USING fts5(name, tones, tags, notes, tokenize = 'unicode61 remove_diacritics 2');
)sql";

// The order is that of the columns tone1 to tone4 and of ProgramNames::tones; changing it would
// shift the names of entries already stored.
constexpr std::array<const char*, 4> tone_areas = {"d1c", "d2c", "an", "dc"};

// A record says more than the file does: the sidecar is worth writing.
bool worth_keeping(const SidecarRecord& record) {
    // "file" is the plain source that needs no record; any other source is worth keeping even
    // without tags or notes.
    return !record.tags.empty() || !record.notes.empty() || record.favourite || record.source != "file";
}

}  // namespace

ProgramNames program_names(const params::ProgramImage& image, const params::ParamMap& map) {
    ProgramNames names;
    names.name = params::area_name(image, map, "prog");
    for (size_t i = 0; i < tone_areas.size(); ++i) names.tones[i] = params::area_name(image, map, tone_areas[i]);
    return names;
}

std::string folder_of(const std::string& rel) {
    // "Recent/Pads/E05.syx" gives "Recent/Pads"; a file directly in the library folder gives an
    // empty string, which stands for that folder throughout.
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string file_name_of(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

Index::Index(std::shared_ptr<const params::ParamMap> map, std::filesystem::path folder)
    : map_(std::move(map)), folder_(std::move(folder)) {}

std::filesystem::path Index::path_of(const std::string& rel) const { return folder_ / util::utf8_path(rel); }

// Returns true when the tables were just made and are empty, false when the index on disk was
// kept. An IndexError that does not report damage is passed on, so a usable index is not deleted
// over it.
bool Index::open() {
    const std::filesystem::path file = folder_ / index_file_name;
    const auto start = [&] {
        // Cached statements belong to the old connection, so they are let go before it closes.
        statements_.clear();
        db_.reset();
        db_ = std::make_unique<Database>(file);
        // SQLite enforces foreign keys per connection and only on request; without this the
        // cascades would not run.
        db_->exec("PRAGMA foreign_keys = ON");
    };
    // Another program's file, an older layout or a damaged one: the files are
    // the truth, so the index is simply made again.
    const auto replace = [&] {
        statements_.clear();
        db_.reset();
        std::error_code ec;
        // A journal left beside a deleted database could be applied to the new one, so the
        // companion files go too.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(folder_ / (std::string(index_file_name) + suffix), ec);
        start();
        create_schema();
        return true;
    };
    try {
        start();
        Statement id(*db_, "PRAGMA application_id");
        const int64_t found_id = id.step() ? id.int64(0) : 0;
        Statement version(*db_, "PRAGMA user_version");
        const int64_t found_version = version.step() ? version.int64(0) : 0;
        // A new SQLite file reports 0 for both numbers, but so does another program's file that
        // never set them. Only one without tables is taken as new; the other falls through to the
        // mismatch below and is replaced.
        if (found_id == 0 && found_version == 0) {
            Statement tables(*db_, "SELECT count(*) FROM sqlite_master");
            if (tables.step() && tables.int64(0) == 0) {
                create_schema();
                return true;
            }
        }
        if (found_id != application_id || found_version != schema_version) return replace();
        // The header can be right while pages are damaged, so the content is checked before the
        // index is kept.
        Statement check(*db_, "PRAGMA quick_check");
        if (!check.step() || check.text(0) != "ok") return replace();
        return false;
    } catch (const IndexError& e) {
        if (!e.damaged()) throw;
        return replace();
    }
}

void Index::create_schema() {
    // Tables, id and version are committed together, so a creation cut short cannot leave a file
    // that passes for a finished index.
    Transaction t(*db_);
    db_->exec(schema);
    db_->exec(("PRAGMA application_id = " + std::to_string(application_id)).c_str());
    db_->exec(("PRAGMA user_version = " + std::to_string(schema_version)).c_str());
    t.commit();
}

// The statement returned is shared by all callers using the same text. Asking for that text again
// resets it, so a loop still stepping through its rows must not lead to a second call with the
// same SQL.
Statement& Index::sql(std::string_view text) {
    auto it = statements_.find(std::string(text));
    if (it == statements_.end())
        it = statements_.emplace(std::string(text), std::make_unique<Statement>(*db_, text)).first;
    return it->second->reset();
}

std::optional<int64_t> Index::entry_with_hash(const std::string& hash) {
    auto& s = sql("SELECT id FROM entries WHERE hash = ?1").bind(1, hash);
    std::optional<int64_t> id;
    if (s.step()) id = s.int64(0);
    // After one row the statement is still active and would hold its read open; the value is
    // already copied out, so it can be reset.
    s.reset();
    return id;
}

namespace {
// The program's names as ?2 (name) to ?6 (the four tones).
Statement& bind_names(Statement& statement, const ProgramNames& names) {
    // Slot 1 is left to the caller: insert_entry() binds the hash there, update_program() the id.
    statement.bind(2, names.name);
    for (size_t i = 0; i < names.tones.size(); ++i) statement.bind(int(3 + i), names.tones[i]);
    return statement;
}
}  // namespace

// The hash must not be in the table yet, since the column is unique; entry_with_hash() tells
// whether it is.
int64_t Index::insert_entry(const std::string& hash, const ProgramNames& names, const EntryFacts& facts) {
    auto& insert = sql("INSERT INTO entries(hash, name, tone1, tone2, tone3, tone4, source, added, favourite, notes) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    bind_names(insert, names)
        .bind(1, hash)
        .bind(7, facts.source)
        .bind(8, facts.added)
        .bind(9, int64_t(facts.favourite))
        .bind(10, facts.notes)
        .run();
    // Taken before put_tags(), whose own inserts could change the connection's last row id.
    const int64_t id = db_->last_insert_id();
    put_tags(id, facts.tags);
    return id;
}

// The entry keeps its id when its bytes change, so its paths, tags and notes stay attached. The
// new hash must not belong to another entry, or the unique column makes the update fail.
void Index::update_program(int64_t id, const std::string& hash, const ProgramNames& names) {
    auto& update = sql("UPDATE entries SET name = ?2, tone1 = ?3, tone2 = ?4, tone3 = ?5, tone4 = ?6, hash = ?7 WHERE id = ?1");
    bind_names(update, names).bind(1, id).bind(7, hash).run();
    reindex_text(id);
}

EntryFacts Index::facts(int64_t id) {
    EntryFacts facts;
    auto& row = sql("SELECT notes, favourite, source, added FROM entries WHERE id = ?1").bind(1, id);
    if (row.step()) {
        facts.notes = row.text(0);
        facts.favourite = row.int64(1) != 0;
        facts.source = row.text(2);
        facts.added = row.text(3);
    }
    row.reset();
    // The sorted order matters: same_facts() compares tag lists element by element.
    auto& tags = sql("SELECT tag FROM tags WHERE entry = ?1 ORDER BY tag").bind(1, id);
    while (tags.step()) facts.tags.push_back(tags.text(0));
    return facts;
}

// Replaces the whole set, so an empty list removes all tags. A tag given twice is stored once.
void Index::put_tags(int64_t id, const std::vector<std::string>& tags) {
    sql("DELETE FROM tags WHERE entry = ?1").bind(1, id).run();
    for (const auto& tag : tags) sql("INSERT OR IGNORE INTO tags(entry, tag) VALUES(?1, ?2)").bind(1, id).bind(2, tag).run();
    reindex_text(id);
}

void Index::reindex_text(int64_t id) {
    // The old row is deleted first, as the insert reuses its rowid. For an id without an entry the
    // select below yields nothing, and no text row is left.
    sql("DELETE FROM entry_text WHERE rowid = ?1").bind(1, id).run();
    // Tags "bass" and "warm" are stored as "bass warm". Without tags group_concat gives NULL,
    // which coalesce turns into empty text.
    sql("INSERT INTO entry_text(rowid, name, tones, tags, notes) "
        "SELECT id, name, tone1 || ' ' || tone2 || ' ' || tone3 || ' ' || tone4, "
        "coalesce((SELECT group_concat(tag, ' ') FROM tags WHERE entry = ?1), ''), notes "
        "FROM entries WHERE id = ?1")
        .bind(1, id)
        .run();
}

std::unordered_map<std::string, Index::KnownPath> Index::known_paths() {
    std::unordered_map<std::string, KnownPath> known;
    auto& s = sql("SELECT path, size, mtime, entry FROM paths");
    while (s.step()) known.emplace(s.text(0), KnownPath{s.int64(1), s.int64(2), s.int64(3)});
    return known;
}

// A path already known is updated in place, which also brings back one marked missing, since its
// size is no longer -1.
void Index::put_path(const FoundFile& file, int64_t entry) {
    sql("INSERT INTO paths(path, size, mtime, entry) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, entry = excluded.entry")
        .bind(1, file.rel)
        .bind(2, file.size)
        .bind(3, file.mtime)
        .bind(4, entry)
        .run();
}

void Index::drop_path(const std::string& rel) { sql("DELETE FROM paths WHERE path = ?1").bind(1, rel).run(); }

// Size -1 marks a path whose file is gone. The row stays, so drop_orphans() spares the entry and
// its tags and notes survive in case the file turns up elsewhere.
void Index::mark_missing(const std::string& rel) {
    sql("UPDATE paths SET size = -1, mtime = 0 WHERE path = ?1").bind(1, rel).run();
}

// After a move, old.syx (size -1) and new.syx (size 900) point to the same entry, and old.syx is
// dropped. A missing path stays when its entry has no present file.
void Index::drop_found_elsewhere() {
    sql("DELETE FROM paths WHERE size < 0 AND entry IN (SELECT entry FROM paths WHERE size >= 0)").run();
}

std::vector<std::string> Index::present_paths_of(int64_t entry) {
    std::vector<std::string> paths;
    auto& s = sql("SELECT path FROM paths WHERE entry = ?1 AND size >= 0 ORDER BY path").bind(1, entry);
    while (s.step()) paths.push_back(s.text(0));
    return paths;
}

// Includes paths marked missing, unlike present_paths_of().
std::vector<std::string> Index::paths_of(int64_t entry) {
    std::vector<std::string> paths;
    auto& s = sql("SELECT path FROM paths WHERE entry = ?1 ORDER BY path").bind(1, entry);
    while (s.step()) paths.push_back(s.text(0));
    return paths;
}

void Index::drop_orphans() {
    // Text rows go first: their ids are found through the entries the next statement deletes. Tags
    // follow by cascade.
    sql("DELETE FROM entry_text WHERE rowid IN (SELECT id FROM entries WHERE id NOT IN (SELECT entry FROM paths))").run();
    sql("DELETE FROM entries WHERE id NOT IN (SELECT entry FROM paths)").run();
}

// Folders known only from missing files count too, and the library folder itself appears as an
// empty string.
std::set<std::string> Index::indexed_folders() {
    std::set<std::string> dirs;
    auto& s = sql("SELECT path FROM paths");
    while (s.step()) dirs.insert(folder_of(s.text(0)));
    return dirs;
}

namespace {

// What a record says that the index keeps too; a file without a record has
// nothing said of it (its source and date stay as the index has them).
bool same_facts(const SidecarRecord& record, const EntryFacts& facts) {
    return record.tags == facts.tags && record.notes == facts.notes && record.favourite == facts.favourite &&
           (record.source.empty() || record.source == facts.source) && (record.added.empty() || record.added == facts.added);
}

}  // namespace

// Writes one entry's facts under one file name and leaves the folder's other records as read.
// Returns a problem text, or nothing when there is none.
std::optional<std::string> Index::note_in_sidecar(const std::string& dir, const std::string& name, int64_t entry) {
    const std::filesystem::path dir_path = dir.empty() ? folder_ : path_of(dir);
    SidecarRead current = read_sidecar(dir_path, util::path_utf8(dir_path / sidecar_name));
    if (!current.sidecar) return "its sidecar is broken and could not be set aside";
    const EntryFacts said = facts(entry);
    auto& row = sql("SELECT hash FROM entries WHERE id = ?1").bind(1, entry);
    const std::string hash = row.step() ? row.text(0) : std::string();
    row.reset();
    SidecarRecord record{hash, said.tags, said.notes, said.favourite, said.source, said.added};
    // A plain entry ends here, so no sidecar is made just for it.
    if (!worth_keeping(record)) return std::nullopt;
    (*current.sidecar)[name] = std::move(record);
    return write_sidecar(dir_path, *current.sidecar);
}

// Builds the folder's sidecar afresh from the index and the current sidecar. Where the two differ
// the sidecar wins and the index is updated, except for entries in `own`, whose facts in the index
// stand. Names in `forget` are not carried over unless the index still has the file. Problems met
// while reading go to `said`; one that stops the sync is returned.
std::optional<std::string> Index::sync_sidecar(const std::string& dir, std::vector<std::string>& said,
                                               const std::set<int64_t>& own, const std::set<std::string>& forget) {
    const std::filesystem::path dir_path = dir.empty() ? folder_ : path_of(dir);
    const std::string prefix = dir.empty() ? std::string() : dir + "/";
    std::error_code ec;
    const bool exists = std::filesystem::exists(dir_path / sidecar_name, ec);
    SidecarRead current = read_sidecar(dir_path, util::path_utf8(dir_path / sidecar_name));
    // A broken sidecar that could be set aside is reported here, yet the sync goes on with what
    // was returned.
    if (!current.problem.empty()) said.push_back(current.problem);
    if (!current.sidecar) return "its sidecar is broken and could not be set aside";
    // Only a sidecar read whole speaks for the folder's files; with none (or
    // one set aside as broken) the index's word is written out.
    const bool sidecar_speaks = exists && current.problem.empty();

    // The folder's files (those of its subfolders are read and passed over).
    // Read in two queries for the whole folder (Recent holds hundreds), not
    // one per file.
    struct Row {
        std::string name;
        int64_t entry = 0;
        std::string hash;
        EntryFacts facts;
    };
    std::map<int64_t, std::vector<std::string>> tags;
    auto& tag_rows = sql("SELECT entry, tag FROM tags WHERE entry IN "
                         "(SELECT entry FROM paths WHERE substr(path, 1, ?1) = ?2) ORDER BY entry, tag")
                         .bind(1, int64_t(prefix.size()))
                         .bind(2, prefix);
    while (tag_rows.step()) tags[tag_rows.int64(0)].push_back(tag_rows.text(1));
    // All rows are gathered before any is settled, since the loop below updates entries, which
    // this query reads.
    std::vector<Row> files;
    auto& rows = sql("SELECT p.path, e.id, e.hash, e.notes, e.favourite, e.source, e.added "
                     "FROM paths p JOIN entries e ON e.id = p.entry WHERE substr(p.path, 1, ?1) = ?2")
                     .bind(1, int64_t(prefix.size()))
                     .bind(2, prefix);
    while (rows.step()) {
        const std::string rel = rows.text(0);
        // For the library folder the prefix is empty and matches every path, so this test alone
        // picks out its own files.
        if (folder_of(rel) != dir) continue;
        const int64_t entry = rows.int64(1);
        EntryFacts facts{{}, rows.text(3), rows.int64(4) != 0, rows.text(5), rows.text(6)};
        if (auto t = tags.find(entry); t != tags.end()) facts.tags = t->second;
        files.push_back({file_name_of(rel), entry, rows.text(2), std::move(facts)});
    }

    Sidecar wanted;
    std::set<std::string> indexed;
    for (const auto& file : files) {
        indexed.insert(file.name);
        EntryFacts facts = file.facts;
        if (sidecar_speaks && !own.count(file.entry)) {
            const auto record = current.sidecar->find(file.name);
            // No record counts as an empty one: tags and notes removed from the sidecar by hand
            // are removed from the index too.
            SidecarRecord truth = record != current.sidecar->end() ? record->second : SidecarRecord{};
            // The index holds tags sorted and once each, so "warm, bass, warm" becomes "bass,
            // warm"; otherwise a mere difference in order would look like a change on every sync.
            std::ranges::sort(truth.tags);
            truth.tags.erase(std::unique(truth.tags.begin(), truth.tags.end()), truth.tags.end());
            if (!same_facts(truth, facts)) {
                facts.tags = truth.tags;
                facts.notes = truth.notes;
                facts.favourite = truth.favourite;
                // An empty source or date means the record is silent about it, not that it should
                // be cleared.
                if (!truth.source.empty()) facts.source = truth.source;
                if (!truth.added.empty()) facts.added = truth.added;
                sql("UPDATE entries SET notes = ?2, favourite = ?3, source = ?4, added = ?5 WHERE id = ?1")
                    .bind(1, file.entry)
                    .bind(2, facts.notes)
                    .bind(3, int64_t(facts.favourite))
                    .bind(4, facts.source)
                    .bind(5, facts.added)
                    .run();
                // Must follow the update above: put_tags() also rebuilds the search text, which
                // takes the notes from the entry's row.
                put_tags(file.entry, facts.tags);
            }
        }
        // The hash comes from the index, so a record written for earlier bytes of the file is
        // brought up to date.
        SidecarRecord record{file.hash, facts.tags, facts.notes, facts.favourite, facts.source, facts.added};
        // A file with nothing said of it is filed alike without a record.
        if (worth_keeping(record)) wanted.emplace(file.name, std::move(record));
    }
    // What the sidecar says of files the index does not know stays: a file
    // there but not readable now, or one gone (moved out, not synced yet)
    // whose bytes no entry holds. Only the user's removal forgets it.
    for (auto& [name, record] : *current.sidecar) {
        // Indexed files were decided above; carrying their records over here would bring back
        // those just found not worth keeping.
        if (indexed.count(name) || forget.count(name)) continue;
        const bool there = std::filesystem::exists(dir_path / util::utf8_path(name), ec);
        if (!there && entry_with_hash(record.hash)) continue;  // it lives on as another file
        wanted.emplace(name, std::move(record));
    }
    // No sidecar is created just to be empty. One that exists is written even with nothing wanted,
    // or its old records would stay.
    if (!exists && wanted.empty()) return std::nullopt;
    return write_sidecar(dir_path, wanted);
}

}  // namespace library
