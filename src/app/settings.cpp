/*
 * Keeps text settings in memory and moves them to and from a JSON file. set changes only the map;
 * load fills it from the file and flush writes it back. What load finds decides whether flush may
 * write, through unreadable_ and unkept_, so load has to run before the first flush: without it an
 * existing file is simply replaced by the map. Messages for the user gather in warning_, where a
 * newer one replaces an older one.
 */
#include "app/settings.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/files.hpp"
#include "util/folders.hpp"

namespace app {

std::optional<std::string> MemoryStorage::get(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void MemoryStorage::set(const std::string& key, std::string value) { values[key] = std::move(value); }

FileStorage::FileStorage(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::filesystem::path> FileStorage::default_path() {
    auto folder = util::app_folder(util::Folder::config);
    if (!folder) return std::nullopt;
    return *folder / "settings.json";
}

std::filesystem::path FileStorage::broken_path() const {
    // Added to the whole name, so the ".json" stays in it.
    std::filesystem::path broken = file_;
    return broken += ".broken";
}

std::string FileStorage::keep_aside(const std::vector<uint8_t>& bytes, const std::string& reason) {
    const std::string kept_as = broken_path().filename().string();
    if (auto error = util::write_file_atomic(broken_path(), bytes)) {
        // Held in memory so that write_values can try the copy again before it touches the
        // settings file.
        unkept_ = bytes;
        return "Settings not saved: " + file_.string() + " could not be kept as " + kept_as + " (" + *error + "); " +
               reason + ".";
    }
    return "Broken settings kept as " + kept_as + "; " + reason + " (" + file_.string() + ").";
}

std::string FileStorage::load() {
    // Values set but not yet flushed are dropped here.
    values.clear();
    unkept_.reset();
    unreadable_ = false;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return {};
    std::string said;
    auto file = util::read_file(file_);
    if (!file.bytes) {
        unreadable_ = true;
        // Parsing without exceptions gives a discarded value for bad JSON, an empty file included.
        said = "Settings not saved: could not read " + file_.string() + " (" + file.error + "); the defaults are used.";
    } else if (auto doc = nlohmann::json::parse(file.bytes->begin(), file.bytes->end(), nullptr, false);
               doc.is_discarded() || !doc.is_object()) {
        said = keep_aside(*file.bytes, "not a settings file, the defaults are used");
    } else {
        std::string not_text;
        // From {"a":"x","b":1,"c":true} only a is taken, and "b, c" is named in the message; the
        // copy kept aside holds the whole file.
        for (auto& [key, value] : doc.items()) {
            if (value.is_string()) values[key] = value.get<std::string>();
            else not_text += (not_text.empty() ? "" : ", ") + key;
        }
        if (!not_text.empty()) said = keep_aside(*file.bytes, "not text, so left out: " + not_text);
    }
    if (!said.empty()) warning_ = said;
    return said;
}

std::optional<std::string> FileStorage::flush() {
    std::optional<std::string> error = write_values();
    // A file that load could not take in was said then.
    if (error && !save_failing_ && !unreadable_ && !unkept_)
        warning_ = "Settings not saved: " + *error + " (" + file_.string() + ").";
    save_failing_ = error.has_value();
    return error;
}

std::optional<std::string> FileStorage::write_values() {
    if (unreadable_) return "the settings file could not be read, so it is not written over";
    if (unkept_) {
        if (auto error = util::write_file_atomic(broken_path(), *unkept_))
            return "the file before could not be kept as " + broken_path().string() + ": " + *error;
        // Cleared only after the copy is written; if a step below fails, the next flush does not
        // copy again.
        unkept_.reset();
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return ec.message();
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values) doc[key] = value;
    // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
    // would throw.
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return util::write_file_atomic(file_, std::vector<uint8_t>(text.begin(), text.end()));
}

std::optional<std::string> FileStorage::take_warning() { return std::exchange(warning_, std::nullopt); }

}  // namespace app
