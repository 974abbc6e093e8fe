#pragma once
// The save and open dialogs, with one named extension filter. The window uses
// the system's native dialogs; tests script the answers.
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct FileFilter {
    std::string name;       // "SysEx"
    std::string extension;  // "syx"
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path; nothing when cancelled.
    virtual std::optional<std::filesystem::path> save(const std::string& suggested_name, const FileFilter& filter) = 0;
    virtual std::optional<std::filesystem::path> open(const FileFilter& filter) = 0;
    // A folder; `title` says what it is for ("Import folder").
    virtual std::optional<std::filesystem::path> choose_folder(const std::string& title) = 0;
};

// The system's own dialogs: GTK 3's native file chooser on Linux, the common
// item dialog on Windows, NSOpenPanel/NSSavePanel on macOS. Modal: returns
// when the dialog closes.
std::shared_ptr<FileDialogs> native_file_dialogs();

// Answers from a list; records what was asked.
class ScriptedDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> save(const std::string& suggested_name, const FileFilter& filter) override;
    std::optional<std::filesystem::path> open(const FileFilter& filter) override;
    std::optional<std::filesystem::path> choose_folder(const std::string& title) override;

    std::deque<std::optional<std::filesystem::path>> answers;  // empty: cancelled
    std::vector<std::string> suggested;                        // names offered by save
    std::vector<FileFilter> filters;
    std::vector<std::string> folder_titles;  // asked by choose_folder
};

}  // namespace app
