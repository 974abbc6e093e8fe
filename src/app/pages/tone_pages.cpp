// The tone pages: DIGITAL 1 and 2 with the partial selector, ANALOG, and DRUMS
// with the kit card, the key pad and the drum key's group tabs.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/controls/controls.hpp"
#include "app/notes.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/page_logic.hpp"
#include "app/pages/pages.hpp"
#include "params/values.hpp"

namespace app {

namespace {


// Partial selector.
constexpr float partial_button_w = 96.0f;
constexpr float partial_button_h = 28.0f;
constexpr float partial_dot_box = 18.0f;
constexpr float partial_dot_radius = 5.0f;
constexpr Rgb partial_on{0xFF5C4D};
constexpr Rgb partial_off{0x3E372C};
constexpr float partial_gap = 8.0f;

// Drum key pad.
constexpr float kit_card_width = 90.0f;
constexpr float key_pad_margin = 30.0f;
constexpr float key_w = 100.0f;
constexpr float key_h = 46.0f;
constexpr float key_spacing = 6.0f;
constexpr float key_rounding = 8.0f;
constexpr Rgb key_selected_fill{0x44252C};
constexpr Rgb key_hovered_fill{0x322C23};
constexpr Rgb key_idle_fill{0x1F1B15};
constexpr Rgb key_outline{0x3E372C};
constexpr float key_text_x = 7.0f;
constexpr float key_label_y = 6.0f;
constexpr float key_label_size = 10.0f;
constexpr float key_caption_y = 22.0f;
constexpr float key_caption_size = 11.5f;
constexpr float key_header_size = 16.0f;
constexpr float key_name_size = 13.0f;
constexpr unsigned drum_part = 3;

void partial_selector(EditorApp& app, int synth, Rgb accent) {
    const std::string common = "d" + std::to_string(synth) + "c";
    unsigned& selected = app.selected_partial[synth - 1];
    for (unsigned k = 0; k < 3; ++k) {
        ImGui::PushID(int(k));
        if (pill_button("Partial " + std::to_string(k + 1), selected == k, accent, ImVec2(partial_button_w, partial_button_h))) selected = k;
        app.probe("partial:" + std::to_string(k));
        ImGui::SameLine();

        const params::Param* on_off = params::find_param(*app.params, "snCommon", partial_switch_name(k));
        std::optional<int32_t> value;
        if (on_off) value = app.sound.value(common, *on_off);
        const bool on = value && *value != 0;
        // The dot's click area sits on the button's middle line.
        const float pad = (partial_button_h - partial_dot_box) / 2.0f;
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
        ImGui::Dummy(ImVec2(partial_dot_box, pad));
        const ImVec2 box = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("dot", ImVec2(partial_dot_box, partial_dot_box)) && on_off)
            set_param(app, common, *on_off, on ? 0 : 1);
        app.probe("partial_dot:" + std::to_string(k));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Partial on/off");
        const float half = partial_dot_box / 2.0f;
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(box.x + half, box.y + half), partial_dot_radius,
                                                    (on ? partial_on : partial_off).u32());
        ImGui::Dummy(ImVec2(partial_dot_box, pad));
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        ImGui::PopID();
        if (k < 2) ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + partial_gap);
    }
}

constexpr float drum_velocity_top = 40.0f;  // a click at the key's top edge

void draw_key(EditorApp& app, unsigned index) {
    const unsigned note = first_drum_note + index;
    const std::string area = drum_key_area(index);
    ImGui::PushID(int(index));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("key", ImVec2(key_w, key_h));
    const bool pressed = ImGui::IsItemActivated();
    const bool released = ImGui::IsItemDeactivated();
    app.probe("drumkey:" + std::to_string(index));
    const bool selected = app.selected_drum_key == index;
    const Rgb fill = selected ? key_selected_fill : ImGui::IsItemHovered() ? key_hovered_fill : key_idle_fill;
    const ImVec2 end(pos.x + key_w, pos.y + key_h);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, end, fill.u32(), key_rounding);
    draw->AddRect(pos, end, (selected ? tab_info(Tab::Drums).colour : key_outline).u32(), key_rounding, 0, 1.0f);

    const std::string label = drum_key_label(note);
    ImFont* label_font = app.fonts.get(Face::proportional, key_label_size);
    draw->AddText(label_font, label_font->FontSize * label_font->Scale,
                  ImVec2(pos.x + key_text_x, pos.y + key_label_y), colour::faint.u32(), label.c_str());
    const KeyCaption caption = drum_key_caption(app.image(), *app.params, area);
    ImFont* caption_font = app.fonts.get(Face::monospace, key_caption_size);
    draw->AddText(caption_font, caption_font->FontSize * caption_font->Scale,
                  ImVec2(pos.x + key_text_x, pos.y + key_caption_y),
                  (caption.lit ? colour::text : colour::faint).u32(), caption.text.c_str());
    ImGui::PopID();
    // The note holds while the button is down, its velocity from the height
    // of the click: louder towards the bottom of the key, as on a pad.
    if (released) note_off(app, NoteSource{NoteSource::drum_keys}, uint8_t(note));
    if (!pressed) return;
    app.selected_drum_key = index;
    const float depth = std::clamp((ImGui::GetIO().MousePos.y - pos.y) / key_h, 0.0f, 1.0f);
    const auto velocity = uint8_t(std::lround(drum_velocity_top + depth * (127 - drum_velocity_top)));
    note_on(app, NoteSource{NoteSource::drum_keys}, drum_part, uint8_t(note), velocity);
}

void key_header(EditorApp& app) {
    const unsigned note = first_drum_note + app.selected_drum_key;
    text(app.fonts, Face::proportional, key_header_size, colour::text, drum_key_header(note));
    ImGui::SameLine();
    name_field(app, drum_key_area(app.selected_drum_key), key_name_size);
}

void group_tabs(EditorApp& app, const std::vector<std::string>& groups) {
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    WrapRow row(spacing.x, spacing.y);
    for (unsigned i = 0; i < groups.size(); ++i) {
        const std::string& name = groups[i];
        const float width = ImGui::CalcTextSize(name.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
        row.item(width);
        ImGui::PushID(int(i));
        if (pill_button(name, app.selected_drum_group == i, tab_info(Tab::Drums).colour, ImVec2(0.0f, 0.0f)))
            app.selected_drum_group = i;
        ImGui::PopID();
        app.probe("group:" + name);
    }
}

}  // namespace

void draw_digital_page(EditorApp& app, int synth) {
    const Rgb accent = tab_info(synth == 1 ? Tab::D1 : Tab::D2).colour;
    const std::string prefix = "d" + std::to_string(synth);
    page_header(app, "Digital Synth " + std::to_string(synth), prefix + "c");
    space(10.0f);
    block_panel(app, prefix + "c", "snCommon", accent, is_partial_switch_or_select, "Common");
    space(12.0f);
    block_panel(app, prefix + "m", "snModify", accent, show_all, "Modify");
    space(14.0f);
    partial_selector(app, synth, accent);
    space(10.0f);
    block_panel(app, prefix + "p" + std::to_string(app.selected_partial[synth - 1]), "snPartial", accent, show_all,
                "Partial");
}

void draw_analog_page(EditorApp& app) {
    page_header(app, "Analog Synth", "an");
    space(10.0f);
    block_panel(app, "an", "analog", tab_info(Tab::Analog).colour, show_all, "Voice");
}

void draw_drums_page(EditorApp& app) {
    const float page_width = ImGui::GetContentRegionAvail().x;
    page_header(app, "Drum Kit", "dc");
    space(10.0f);
    card(app, "Kit", tab_info(Tab::Drums).colour, kit_card_width,
         [&] { control_row(app, "dc", block_params(*app.params, "drumCommon"), tab_info(Tab::Drums).colour); });
    space(12.0f);
    card(app, "Keys 36–72 · click to edit and hear", tab_info(Tab::Drums).colour, page_width - key_pad_margin, [&] {
        WrapRow row(key_spacing, key_spacing);
        for (unsigned i = 0; i < drum_key_count; ++i) {
            row.item(key_w);
            draw_key(app, i);
        }
    });
    space(12.0f);
    key_header(app);
    space(8.0f);
    const auto groups = drum_groups(*app.params);
    group_tabs(app, groups);
    space(8.0f);
    const std::string* group = app.selected_drum_group < groups.size() ? &groups[app.selected_drum_group] : nullptr;
    block_panel(app, drum_key_area(app.selected_drum_key), "drumPartial", tab_info(Tab::Drums).colour,
                [&](const params::Param& p) { return !group || !p.g || *p.g != *group; }, "Partial");
}

}  // namespace app
