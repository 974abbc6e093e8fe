#pragma once
// The editor's settings kept in the settings file while the window runs: saved
// every 30 s of the editor's clock and again on closing, and the store's
// message (a file it could not take in, the first of a run of failed saves)
// shown once as an error status.
#include <chrono>
#include <optional>
#include <string>

#include "app/editor_app.hpp"
#include "app/settings.hpp"

namespace app {

inline constexpr std::chrono::seconds settings_save_interval{30};
// The program page's folded section, kept beside the editor's settings.
inline constexpr const char* part_settings_key = "window.part_settings_open";

class SettingsKeeper {
public:
    // The first interval counts from now on the editor's clock.
    SettingsKeeper(const EditorApp& editor, FileStorage& storage);

    // Before each frame: the store's message, as an error status, once the
    // status shows no work going on (not a plain one, nor one ending in "…"),
    // so the start-up read does not replace it at once. Returns what it showed.
    std::optional<std::string> before_frame(EditorApp& editor);
    // After each frame: saves when the interval has passed since the last save.
    void after_frame(const EditorApp& editor);
    // Writes every setting now; a failure waits in the store's message.
    void save(const EditorApp& editor);

private:
    FileStorage& storage_;
    Clock::time_point last_save_;
};

}  // namespace app
