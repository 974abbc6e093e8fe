// The on/off switch of "bool" parameters: a track with a lit or dark dot.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "params/values.hpp"

namespace app::controls {

namespace {

constexpr Rgb track_hover_fill{0x322C23};
constexpr Rgb track_fill{0x1E1A14};
constexpr Rgb track_outline{0x3E372C};
constexpr Rgb dot_halo{0x66251F};
constexpr Rgb dot_on{0xFF5C4D};
constexpr Rgb dot_off{0x322C23};
constexpr float track_width = 44.0f;
constexpr float track_height = 22.0f;
constexpr float track_radius = 6.0f;
constexpr float halo_radius = 7.0f;
constexpr float dot_radius = 4.5f;
constexpr float label_gap = 6.0f;

}  // namespace

// Returns true only in the frame in which a click flips the value.
bool toggle_switch(EditorApp& app, std::string_view area_id, const params::Param& param, std::string_view label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Nothing has been pushed or submitted yet, so leaving here needs no clean-up.
    if (window->SkipItems) return false;
    ControlScope scope(area_id, param);
    const ImGuiID id = window->GetID("switch");
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect box(pos, ImVec2(pos.x + box_width, pos.y + box_height));
    const ImVec2 track_min(pos.x + (box_width - track_width) / 2, pos.y + column_top_space);
    const ImRect track(track_min, ImVec2(track_min.x + track_width, track_min.y + track_height));
    // The layout reserves the whole box, but only the track is registered as the item, so clicks
    // beside it or on the label do nothing.
    ImGui::ItemSize(box);
    // ItemAdd is false when the track is clipped from view; the switch then takes no input and
    // draws nothing, while its space stays reserved.
    if (!ImGui::ItemAdd(track, id)) return false;

    const std::optional<int32_t> value = app.session.sound.value(area_id, param);
    bool hovered = false;
    bool held = false;
    bool changed = false;
    // ButtonBehavior stands first so that hovered is filled in even without a value; a click is
    // then ignored.
    if (ImGui::ButtonBehavior(track, id, &hovered, &held) && value) {
        // Any value other than 0 counts as on: 0 becomes 1, and 1 or 5 becomes 0.
        set_param(app, area_id, param, *value == 0 ? 1 : 0);
        // Needed for a hand-made item, or ImGui's own edited queries would miss the change.
        ImGui::MarkItemEdited(id);
        changed = true;
    }
    app.probe(probe_key(area_id, param));

    ImDrawList* draw = window->DrawList;
    draw->AddRectFilled(track.Min, track.Max, (hovered ? track_hover_fill : track_fill).u32(), track_radius);
    draw->AddRect(track.Min, track.Max, track_outline.u32(), track_radius, 0, 1.0f);
    const ImVec2 dot = track.GetCenter();
    // A missing value looks the same as off.
    if (value && *value != 0) {
        draw->AddCircleFilled(dot, halo_radius, dot_halo.u32());
        draw->AddCircleFilled(dot, dot_radius, dot_on.u32());
    } else {
        draw->AddCircleFilled(dot, dot_radius, dot_off.u32());
    }
    // A label wider than the column would run into the neighbours' labels:
    // it wraps onto a second line first.
    ImFont* font = nullptr;
    // This call also sets font, which is null until then, so it must come before the size is read.
    const std::vector<std::string> lines =
        label_lines(app.fonts, Face::proportional, small_label_size, std::string(label), box_width, font);
    const float px = font->FontSize * font->Scale;
    float y = track.Max.y + label_gap;
    std::string shown;
    for (const std::string& line : lines) {
        const float w = font->CalcTextSizeA(px, FLT_MAX, 0.0f, line.data(), line.data() + line.size()).x;
        draw->AddText(font, px, ImVec2(pos.x + (box_width - w) / 2, y), colour::muted.u32(), line.data(),
                      line.data() + line.size());
        y += px;
        shown += (shown.empty() ? "" : " ") + line;
    }
    // Lines that were merely wrapped join up to the label again: "Key Sync" and "Mode" give "Key
    // Sync Mode", and no tooltip is needed. A shortened line differs, and the tooltip then shows
    // the full label.
    if (hovered && shown != label) ImGui::SetTooltip("%.*s", int(label.size()), label.data());
    return changed;
}

}  // namespace app::controls
