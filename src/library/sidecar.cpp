/*
 * Turns a folder's sidecar into records and back, and guards the file against being overwritten
 * while it cannot be understood. Reading parses the whole text or none of it; text that fails is
 * renamed aside, after which the folder counts as having no records. Writing produces the full
 * text again and compares it with the file before touching it.
 */
#include "library/sidecar.hpp"

#include <nlohmann/json.hpp>

#include "util/files.hpp"

namespace library {

namespace {
using json = nlohmann::json;

constexpr const char* broken_suffix = ".broken";

// `sidecar_name`.broken, or .broken 2, 3… when an earlier broken one is kept there.
std::filesystem::path broken_path(const std::filesystem::path& folder) {
    const std::string base = std::string(sidecar_name) + broken_suffix;
    std::error_code ec;
    std::filesystem::path path = folder / base;
    // An error makes exists return false, which ends the loop with the name tried last.
    for (unsigned n = 2; std::filesystem::exists(path, ec); ++n) path = folder / (base + " " + std::to_string(n));
    return path;
}

// The record, or nothing when a field is of another type.
std::optional<SidecarRecord> parse_record(const json& value) {
    if (!value.is_object()) return std::nullopt;
    SidecarRecord record;
    // True when the key is absent, leaving the field's default, so a record may be partial. False
    // only when the value is not a string; null counts as that too.
    const auto text = [&](const char* key, std::string& out) {
        auto it = value.find(key);
        if (it == value.end()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text("hash", record.hash) || !text("notes", record.notes) || !text("source", record.source) ||
        !text("added", record.added))
        return std::nullopt;
    if (auto it = value.find("favourite"); it != value.end()) {
        if (!it->is_boolean()) return std::nullopt;
        record.favourite = it->get<bool>();
    }
    if (auto it = value.find("tags"); it != value.end()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& tag : *it) {
            if (!tag.is_string()) return std::nullopt;
            record.tags.push_back(tag.get<std::string>());
        }
    }
    return record;
}
}  // namespace

std::optional<Sidecar> parse_sidecar(const std::string& text, std::string& why) {
    // The false turns exceptions off: text that is not JSON gives a discarded value, tested next.
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        why = "not JSON";
        return std::nullopt;
    }
    if (!document.is_object()) {
        why = "not an object of file names";
        return std::nullopt;
    }
    Sidecar sidecar;
    for (const auto& [name, value] : document.items()) {
        auto record = parse_record(value);
        // One bad record refuses the whole text, so the good ones are not taken alone and then
        // written back without it.
        if (!record) {
            why = "the entry for \"" + name + "\" is not a record";
            return std::nullopt;
        }
        sidecar.emplace(name, std::move(*record));
    }
    return sidecar;
}

std::string sidecar_text(const Sidecar& sidecar) {
    json document = json::object();
    for (const auto& [name, record] : sidecar) {
        // A list of pairs that each start with a string becomes a JSON object. Its keys are kept
        // sorted, so equal sidecars give equal text, which write_sidecar's comparison relies on.
        document[name] = {{"hash", record.hash},       {"tags", record.tags},     {"notes", record.notes},
                          {"favourite", record.favourite}, {"source", record.source}, {"added", record.added}};
    }
    // File names that are not UTF-8 (possible on Linux) are written with
    // replacement characters rather than refused.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

SidecarRead read_sidecar(const std::filesystem::path& folder, const std::string& shown) {
    const std::filesystem::path path = folder / sidecar_name;
    std::error_code ec;
    // An empty Sidecar, not nullopt: the caller may go on and write one.
    if (!std::filesystem::exists(path, ec)) return {Sidecar{}, {}};
    auto file = util::read_file(path);
    // A file that cannot be read is left where it is, since its contents may be fine; nullopt
    // keeps the caller from writing over it.
    if (!file.bytes) return {std::nullopt, shown + ": could not be read (" + file.error + ")"};
    std::string why;
    if (auto sidecar = parse_sidecar(std::string(file.bytes->begin(), file.bytes->end()), why))
        return {std::move(*sidecar), {}};
    const std::filesystem::path aside = broken_path(folder);
    // Renaming keeps the user's text and frees the name for the next write. If it fails, the
    // broken file still holds the name, so nullopt is returned.
    std::filesystem::rename(path, aside, ec);
    if (ec) return {std::nullopt, shown + ": could not be read (" + why + ") nor set aside (" + ec.message() + ")"};
    return {Sidecar{}, shown + ": could not be read (" + why + "); kept as " + util::path_utf8(aside.filename())};
}

std::optional<std::string> write_sidecar(const std::filesystem::path& folder, const Sidecar& sidecar) {
    const std::string text = sidecar_text(sidecar);
    const std::filesystem::path path = folder / sidecar_name;
    // A file that is absent or unreadable has no bytes here and falls through to the write.
    if (auto current = util::read_file(path); current.bytes && std::string(current.bytes->begin(), current.bytes->end()) == text)
        return std::nullopt;
    return util::write_file_atomic(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace library
