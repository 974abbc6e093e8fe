/*
 * Copies the editor's settings into the store at intervals and passes the store's warnings on to
 * the status. It holds the store by reference, so the store has to outlive it.
 */
#include "app/settings_keeper.hpp"

#include <utility>

#include "app/window_geometry.hpp"

namespace app {

SettingsKeeper::SettingsKeeper(const EditorApp& editor, FileStorage& storage)
    : storage_(storage), last_save_(editor.session.now()) {}

std::optional<std::string> SettingsKeeper::before_frame(EditorApp& editor) {
    const auto& status = editor.session.sound.status();
    // Returns before take_warning, so the message stays in the store for a later frame.
    if (status.kind == StatusKind::plain || status.text.ends_with("…")) return std::nullopt;
    auto warning = storage_.take_warning();
    if (warning) editor.session.sound.set_status(StatusKind::error, *warning);
    return warning;
}

void SettingsKeeper::after_frame(const EditorApp& editor) {
    const auto now = editor.session.now();
    if (now - last_save_ < settings_save_interval) return;
    save(editor);
    // Moves on after a failed save too, so the next try waits a full interval.
    last_save_ = now;
}

void SettingsKeeper::save(const EditorApp& editor) {
    editor.save(storage_);
    storage_.set(part_settings_key, editor.part_settings_open ? "1" : "0");
    if (editor.window_geometry) storage_.set(window_geometry_key, *editor.window_geometry);
    storage_.flush();
}

}  // namespace app
