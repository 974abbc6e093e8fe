#pragma once
// The app storage: text keys to text values, kept in a file named after the
// application. A missing or unreadable store reads as empty.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
// A file it cannot take in whole is never lost: a broken one, or one with
// values that are not text, is kept beside it as settings.json.broken before
// anything is written; one that cannot be read is not written over at all.
class FileStorage : public MemoryStorage {
public:
    explicit FileStorage(std::filesystem::path file);
    // Nothing when neither XDG_CONFIG_HOME nor HOME gives a folder.
    static std::optional<std::filesystem::path> default_path();
    // Reads the file; what it cannot take in is left out and said (empty text
    // when all was read, or the file simply does not exist yet). The same text
    // waits in take_warning.
    std::string load();
    // Writes every value; the error text on failure.
    std::optional<std::string> flush();
    // A message for the user, handed over once: what load could not take in,
    // or the first of a run of failed saves (the next failure after a good
    // save is said again).
    std::optional<std::string> take_warning();
    const std::filesystem::path& path() const { return file_; }
    std::filesystem::path broken_path() const;

private:
    // Copies a file not taken in whole to broken_path(); until that has worked,
    // flush writes nothing. Returns the message for the user, with `reason`.
    std::string keep_aside(const std::vector<uint8_t>& bytes, const std::string& reason);
    std::optional<std::string> write_values();

    std::filesystem::path file_;
    std::optional<std::vector<uint8_t>> unkept_;  // a broken file not yet copied aside
    bool unreadable_ = false;                     // the file is there but could not be read
    bool save_failing_ = false;
    std::optional<std::string> warning_;
};

}  // namespace app
