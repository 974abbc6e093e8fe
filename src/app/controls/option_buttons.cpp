// Option buttons: one button per choice, the current one lit in the accent.
#include <imgui.h>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "params/values.hpp"

namespace app::controls {

namespace {

constexpr Rgb selected_text{0xF1EAD9};
constexpr Rgb idle_text{0xA89C86};
constexpr Rgb idle_fill{0x1E1A14};
constexpr Rgb idle_outline{0x3E372C};
// The selected fill: the accent moved 72 % of the way toward this.
constexpr Rgb selected_fill_target{0x15120E};
constexpr double selected_fill_amount = 0.72;

}  // namespace

// The width is reckoned from bytes, not from measured glyphs, so it can be known without a font.
// Choices of 3 and 4 bytes give option_column_padding + 7 * option_per_byte + 2 * option_padding.
float option_row_width(const params::Param& param) {
    float width = option_column_padding;
    for (const auto& choice : param.ch) width += float(choice.size()) * option_per_byte + option_padding;
    return width;
}

bool option_buttons(EditorApp& app, std::string_view area_id, const params::Param& param, Rgb accent,
                    std::string_view label) {
    ControlScope scope(area_id, param);
    const std::optional<int32_t> value = app.session.sound.value(area_id, param);
    const std::string key = probe_key(area_id, param);
    const Rgb selected_fill = mix(accent, selected_fill_target, selected_fill_amount);
    const float width = option_row_width(param);

    const ImVec2 start = begin_column();
    small_label(app, label);
    bool changed = false;
    // With no value for the parameter the row is still drawn, but greyed and with no button lit.
    ImGui::BeginDisabled(!value);
    ImGui::PushFont(app.fonts.get(Face::proportional, option_text_size));
    for (size_t k = 0; k < param.ch.size(); ++k) {
        // Buttons stand for consecutive raw values from lo: with lo = 1, the third button (k = 2)
        // writes 3.
        const int32_t raw = param.lo + int32_t(k);
        const bool selected = value && *value == raw;
        if (k) ImGui::SameLine(0.0f, option_button_gap);
        ImGui::PushID(int(k));
        ImGui::PushStyleColor(ImGuiCol_Text, (selected ? selected_text : idle_text).vec4());
        ImGui::PushStyleColor(ImGuiCol_Border, (selected ? accent : idle_outline).vec4());
        ImGui::PushStyleColor(ImGuiCol_Button, (selected ? selected_fill : idle_fill).vec4());
        // Only the lit button overrides its hover and pressed colours, so the pop below must take
        // off 5 colours for it and 3 for the others.
        if (selected) {
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten(selected_fill, 0.1).vec4());
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, selected_fill.vec4());
        }
        // The gap is taken out of the button's own share, so that button plus gap adds up to what
        // option_row_width counted for this choice.
        const float button_width =
            float(param.ch[k].size()) * option_per_byte + option_padding - option_button_gap;
        // A click on the button already lit also sends its value and reports a change.
        if (ImGui::Button(param.ch[k].c_str(), ImVec2(button_width, 0.0f)) && value) {
            set_param(app, area_id, param, raw);
            changed = true;
        }
        app.probe(key + ":" + std::to_string(k));
        ImGui::PopStyleColor(selected ? 5 : 3);
        ImGui::PopID();
    }
    ImGui::PopFont();
    ImGui::EndDisabled();
    end_column(start, width, column_min_height);
    // EndGroup has made the whole column the last item, so this probe follows the column while
    // those in the loop follow single buttons.
    app.probe(key);
    return changed;
}

}  // namespace app::controls
