// Finding entries: the in-memory copy of the index's entries, ranked by how
// their names meet the text, and FTS5 for the rest (tones, tags, notes).
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <unordered_set>

#include "library/state.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace library {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Bytes from 0x80 up count as letters, so the inside of a UTF-8 character never looks like a word
// boundary. The cast matters: isalnum is undefined for negative values.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// The views point into `text`, which must outlive them.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The text as an FTS5 query: every word a quoted prefix ("bass"*), so no
// character the user types is read as query syntax; all words must match.
std::string match_expression(std::string_view text) {
    // A quote inside a word is doubled, which is how FTS5 escapes it: bass "fm becomes "bass"*
    // """fm"* with a space after each word.
    std::string query;
    for (std::string_view word : words_of(text)) {
        query += '"';
        for (char c : word) {
            if (c == '"') query += '"';
            query += c;
        }
        query += "\"* ";
    }
    return query;
}

// The values are the sort order of search: lower comes first.
enum Rank { exact_name = 0, name_prefix = 1, word_prefix = 2, other_match = 3 };

// Both arguments must already be in lower case, and key must not be empty, or every name would
// count as a prefix match.
Rank name_rank(const std::string& name_key, const std::string& key) {
    if (name_key == key) return exact_name;
    if (name_key.starts_with(key)) return name_prefix;
    // A word starts after a space or a sign: "mono" and "(mono" both find "Lead (Mono)".
    for (size_t i = 1; i + key.size() <= name_key.size(); ++i) {
        // Position 0 was settled by the prefix test above, so name_key[i - 1] always exists. In
        // "lead (mono)" the key "mono" matches at 6, after the "(", while in "stereomono" it
        // follows a letter and stays other_match.
        if (!is_word_char(name_key[i - 1]) && name_key.compare(i, key.size(), key) == 0) return word_prefix;
    }
    return other_match;
}

}  // namespace

// Rebuilds the cache and by_hash together when cache_stale is set, otherwise returns them as they
// are. A rebuild clears the map, so references and pointers taken from it earlier must not be kept
// across one.
const std::map<int64_t, CachedEntry>& Library::State::entries() {
    if (!cache_stale) return cache;
    cache.clear();
    by_hash.clear();
    Index& idx = index;
    try {
        auto& rows = idx.sql(
            "SELECT id, name, tone1, tone2, tone3, tone4, source, added, favourite, notes, hash FROM entries");
        while (rows.step()) {
            CachedEntry c;
            c.entry.id = rows.int64(0);
            c.entry.name = rows.text(1);
            for (int i = 0; i < 4; ++i) c.entry.tones[size_t(i)] = rows.text(2 + i);
            c.entry.source = rows.text(6);
            c.entry.added = rows.text(7);
            c.entry.favourite = rows.int64(8) != 0;
            c.entry.notes = rows.text(9);
            c.entry.hash = rows.text(10);
            c.name_key = util::ascii_lower(c.entry.name);
            // Done before c is moved from on the next line. emplace keeps the first entry if a
            // hash should come twice.
            by_hash.emplace(c.entry.hash, c.entry.id);
            cache.emplace(c.entry.id, std::move(c));
        }
        // The order by tag is needed: search looks tags up with binary_search, which requires them
        // sorted.
        auto& tags = idx.sql("SELECT entry, tag FROM tags ORDER BY entry, tag");
        while (tags.step()) {
            if (auto it = cache.find(tags.int64(0)); it != cache.end()) it->second.entry.tags.push_back(tags.text(1));
        }
        // Each entry starts as missing, and one path with a size of 0 or more clears it. An entry
        // with no paths, or only paths of negative size, stays missing.
        for (auto& [id, c] : cache) c.entry.missing = true;
        auto& paths = idx.sql("SELECT entry, path, size FROM paths ORDER BY entry, path");
        while (paths.step()) {
            if (auto it = cache.find(paths.int64(0)); it != cache.end()) {
                it->second.entry.paths.push_back(util::utf8_path(paths.text(1)));
                if (paths.int64(2) >= 0) it->second.entry.missing = false;
            }
        }
    } catch (const IndexError& e) {
        notices.push_back("Could not read the library index: " + std::string(e.what()));
    }
    // Set after a failed read too: the rows read so far are served and the notice is added once,
    // not on every call, until something marks the cache stale again.
    cache_stale = false;
    return cache;
}

const CachedEntry* Library::State::cached(int64_t id) {
    const auto& all = entries();
    auto it = all.find(id);
    return it == all.end() ? nullptr : &it->second;
}

// Filters by favourite, tags and folder first, then by text, and sorts only as many results as the
// limit asks for. The name decides the rank; the full-text index and the places only let in
// entries whose name does not match.
std::vector<Entry> Library::search(const Query& query) const {
    const auto& all = state_->entries();
    const std::string text = [&] {
        std::string_view t = query.text;
        while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
        while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
        return std::string(t);
    }();
    const std::string key = util::ascii_lower(text);

    std::unordered_set<int64_t> text_hits;
    if (!key.empty()) {
        try {
            auto& match = state_->index.sql("SELECT rowid FROM entry_text WHERE entry_text MATCH ?1");
            match.bind(1, match_expression(text));
            while (match.step()) text_hits.insert(match.int64(0));
        } catch (const IndexError&) {
            // Quoted words leave FTS5 nothing to refuse; should it still, the names rank alone.
        }
    }

    struct Found {
        Rank rank;
        const CachedEntry* cached;
    };
    // Holds pointers into the cache, which stays untouched until the results are copied out.
    std::vector<Found> found;
    for (const auto& [id, c] : all) {
        if (query.favourites_only && !c.entry.favourite) continue;
        // With no tags asked for, all_of is true and nothing is filtered out.
        const bool tagged = std::ranges::all_of(query.tags, [&](const std::string& tag) {
            return std::ranges::binary_search(c.entry.tags, tag);
        });
        if (!tagged) continue;
        // The added "/" keeps folder "Bass" from matching "Basses/a.syx", while "Bass/Old/a.syx"
        // still matches.
        if (!query.folder.empty() && !std::ranges::any_of(c.entry.paths, [&](const std::filesystem::path& p) {
                return util::generic_utf8(p).starts_with(query.folder + "/");
            }))
            continue;
        // Without text all entries share one rank, so the list comes out by name.
        Rank rank = key.empty() ? other_match : name_rank(c.name_key, key);
        // Where it is and where it came from find it too: "recent", a backup's day.
        const auto found_where = [&] {
            if (util::ascii_lower(c.entry.source).find(key) != std::string::npos) return true;
            return std::ranges::any_of(c.entry.paths, [&](const std::filesystem::path& p) {
                return util::ascii_lower(util::generic_utf8(p.parent_path())).find(key) != std::string::npos;
            });
        };
        // found_where stands last because it lowers and scans every path; it runs only when
        // neither the name nor the index matched.
        if (!key.empty() && rank == other_match && !text_hits.count(id) && !found_where()) continue;
        found.push_back({rank, &c});
    }
    // Ends on the id, so no two entries compare equal and the order is the same on each search,
    // though partial_sort is not stable.
    const auto before = [](const Found& a, const Found& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.cached->name_key != b.cached->name_key) return a.cached->name_key < b.cached->name_key;
        if (a.cached->entry.name != b.cached->entry.name) return a.cached->entry.name < b.cached->entry.name;
        return a.cached->entry.id < b.cached->entry.id;
    };
    // Capped at what was found, as partial_sort needs its middle within the range.
    const size_t keep = std::min(query.limit, found.size());
    std::partial_sort(found.begin(), found.begin() + std::ptrdiff_t(keep), found.end(), before);
    std::vector<Entry> result;
    result.reserve(keep);
    for (size_t i = 0; i < keep; ++i) result.push_back(found[i].cached->entry);
    return result;
}

std::optional<Entry> Library::entry(int64_t id) const {
    const CachedEntry* c = state_->cached(id);
    if (!c) return std::nullopt;
    return c->entry;
}

std::vector<std::pair<std::string, size_t>> Library::tags() const {
    std::map<std::string, size_t> counts;
    for (const auto& [id, c] : state_->entries())
        for (const auto& tag : c.entry.tags) ++counts[tag];
    return {counts.begin(), counts.end()};
}

std::vector<std::pair<std::string, size_t>> Library::folders() const {
    // Sets of ids, so an entry with two files under one folder counts once there.
    std::map<std::string, std::set<int64_t>> holding;
    for (const auto& [id, c] : state_->entries()) {
        for (const auto& path : c.entry.paths) {
            std::string dir = util::generic_utf8(path.parent_path());
            // Climbs to the top: "A/B/c.syx" counts for "A/B" and then for "A". A file at the top
            // has an empty parent and counts for no folder.
            while (!dir.empty()) {
                holding[dir].insert(id);
                const auto slash = dir.rfind('/');
                dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
            }
        }
    }
    std::vector<std::pair<std::string, size_t>> out;
    for (const auto& [dir, ids] : holding) out.emplace_back(dir, ids.size());
    return out;
}

size_t Library::size() const { return state_->entries().size(); }

std::optional<Entry> Library::find_hash(const std::string& hash) const {
    // Called only for its refresh: by_hash is filled along with the cache and would otherwise be
    // out of date.
    state_->entries();
    auto it = state_->by_hash.find(hash);
    if (it == state_->by_hash.end()) return std::nullopt;
    return entry(it->second);
}

}  // namespace library
