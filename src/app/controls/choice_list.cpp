// The choice list: a drop-down of the parameter's choices (only the valid ones).
#include <imgui.h>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "params/values.hpp"

namespace app::controls {

// Returns true only in the frame the user picks a different entry. The value is read once at the
// top, so the closed face shows a pick from the next frame on.
bool choice_list(EditorApp& app, std::string_view area_id, const params::Param& param, std::string_view label) {
    ControlScope scope(area_id, param);
    const std::optional<int32_t> value = app.session.sound.value(area_id, param);
    const std::string key = probe_key(area_id, param);

    const ImVec2 start = begin_column();
    small_label(app, label);
    bool changed = false;
    // With no value yet the list is greyed out and cannot be opened.
    ImGui::BeginDisabled(!value);
    ImGui::SetNextItemWidth(list_width);
    const std::string face = params::display_text(param, value);
    const bool open = ImGui::BeginCombo("##list", face.c_str());
    // The closed face: what tests click to open the list.
    app.probe(key);
    if (open) {
        for (const auto& entry : choice_entries(param)) {
            const bool selected = value && *value == entry.raw;
            ImGui::PushID(entry.raw);
            // Picking the entry already set sends nothing.
            if (ImGui::Selectable(entry.label.c_str(), selected) && value && entry.raw != *value) {
                set_param(app, area_id, param, entry.raw);
                changed = true;
            }
            // Keyed by distance from the lowest raw value, not by row: with lo 1, raw 3 ends in
            // ":2" even if raw 2 is left out.
            app.probe(key + ":" + std::to_string(entry.raw - param.lo));
            ImGui::PopID();
        }
        // EndCombo may only follow a BeginCombo that returned true.
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    end_column(start, list_column_width, column_min_height);
    return changed;
}

}  // namespace app::controls
