#pragma once
// The window's side of undo, redo and Compare: the keys and the buttons' tooltips.
#include <optional>
#include <string>

namespace app {

struct EditorApp;

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, once per frame.
void history_keys(EditorApp& app);
// "Undo Cutoff (Digital 1 partial 1)"; nothing when there is no step.
std::optional<std::string> undo_tooltip(const EditorApp& app);
std::optional<std::string> redo_tooltip(const EditorApp& app);

}  // namespace app
