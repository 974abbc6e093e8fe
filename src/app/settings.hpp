#pragma once
// The app storage: text keys to text values, kept in a file named after the
// application. A missing or unreadable store reads as empty.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace app {

class AppStorage {
public:
    virtual ~AppStorage() = default;
    virtual std::optional<std::string> get(const std::string& key) const = 0;
    virtual void set(const std::string& key, std::string value) = 0;
};

// In memory (tests, and the store of a shell that has no folder).
class MemoryStorage : public AppStorage {
public:
    std::optional<std::string> get(const std::string& key) const override;
    void set(const std::string& key, std::string value) override;
    std::map<std::string, std::string> values;
};

// $XDG_CONFIG_HOME/Synthdesk/settings.json (else ~/.config/Synthdesk/...).
// A JSON object of strings; written through a temporary file renamed over it.
class FileStorage : public MemoryStorage {
public:
    explicit FileStorage(std::filesystem::path file);
    // Nothing when neither XDG_CONFIG_HOME nor HOME gives a folder.
    static std::optional<std::filesystem::path> default_path();
    // Reads the file; a missing or broken file leaves the store empty and says why
    // (empty text when the file simply does not exist yet).
    std::string load();
    // Writes every value; the error text on failure.
    std::optional<std::string> flush() const;
    const std::filesystem::path& path() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace app
