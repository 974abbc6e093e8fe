#include "app/settings.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "util/files.hpp"

namespace app {

std::optional<std::string> MemoryStorage::get(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

void MemoryStorage::set(const std::string& key, std::string value) { values[key] = std::move(value); }

FileStorage::FileStorage(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::filesystem::path> FileStorage::default_path() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / "Synthdesk" / "settings.json";
}

std::string FileStorage::load() {
    values.clear();
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return {};
    auto file = util::read_file(file_);
    if (!file.bytes) return "could not read " + file_.string() + ": " + file.error;
    auto doc = nlohmann::json::parse(file.bytes->begin(), file.bytes->end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return file_.string() + " is not a settings file; using the defaults";
    for (auto& [key, value] : doc.items()) {
        if (value.is_string()) values[key] = value.get<std::string>();
    }
    return {};
}

std::optional<std::string> FileStorage::flush() const {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return ec.message();
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values) doc[key] = value;
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return util::write_file_atomic(file_, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace app
