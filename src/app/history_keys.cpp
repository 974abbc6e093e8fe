#include "app/history_keys.hpp"

#include <imgui.h>

#include "app/editor_app.hpp"
#include "session/library_work.hpp"

namespace app {

namespace {

std::optional<std::string> tooltip(const char* verb, const model::HistoryStep* step) {
    if (!step) return std::nullopt;
    return std::string(verb) + " " + step->label;
}

}  // namespace

void history_keys(EditorApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    // A text field keeps its own undo.
    if (!io.KeyCtrl || io.WantTextInput) return;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z))) {
        // On the LIBRARY page what was done to its programs comes back first.
        if (!io.KeyShift && app.tab == Tab::Library && session::undo_library(app.session)) return;
        if (io.KeyShift)
            app.session.sound.redo();
        else
            app.session.sound.undo();
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Y))) {
        app.session.sound.redo();
    }
}

std::optional<std::string> undo_tooltip(const EditorApp& app) {
    return tooltip("Undo", app.session.sound.history().undo_step());
}

std::optional<std::string> redo_tooltip(const EditorApp& app) {
    return tooltip("Redo", app.session.sound.history().redo_step());
}

}  // namespace app
