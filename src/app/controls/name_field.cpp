// The framed 12-character name editor of program, tone and drum-key areas.
#include <imgui.h>

#include <cstdio>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "params/values.hpp"

namespace app {

namespace {

constexpr Rgb name_frame_fill{0x1D1206};
constexpr Rgb name_frame_outline{0x443218};
constexpr Rgb name_text{0xFFB23F};
constexpr float name_frame_radius = 6.0f;
constexpr float name_margin_x = 8.0f;
constexpr float name_margin_y = 3.0f;
constexpr float name_width_per_point = 7.6f;
using params::name_chars;

}  // namespace

NameBuffer& name_buffer(EditorApp& app, std::string_view area_id) {
    auto [it, made] = app.text_cache.try_emplace(std::string(area_id));
    NameBuffer& buffer = it->second;
    const uint64_t generation = app.session.sound.generation(area_id);
    // What the user is typing stays until the field lets the keyboard go.
    if (made || (!buffer.editing && buffer.generation != generation)) {
        buffer.text = params::area_name(app.session.image(), *app.session.params, area_id);
        buffer.generation = generation;
    }
    return buffer;
}

void name_field(EditorApp& app, std::string_view area_id, float size) {
    const std::string id(area_id);
    const bool present = app.session.image().get(area_id) != nullptr;
    // The edit buffer is made once the area is there; until then the disabled
    // field shows the (empty) stored name.
    std::string shown;
    if (present) shown = name_buffer(app, area_id).text;
    char text[name_chars + 1] = {};
    std::snprintf(text, sizeof text, "%s", shown.c_str());

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImFont* font = app.fonts.get(Face::monospace, size);
    const float field_width = name_width_per_point * size;
    const float height = font->FontSize * font->Scale + 2 * name_margin_y;
    const ImVec2 end(start.x + field_width + 2 * name_margin_x, start.y + height);
    draw->AddRectFilled(start, end, name_frame_fill.u32(), name_frame_radius);
    draw->AddRect(start, end, name_frame_outline.u32(), name_frame_radius, 0, 1.0f);

    ImGui::PushID(id.c_str());
    ImGui::SetCursorScreenPos(ImVec2(start.x + name_margin_x, start.y + name_margin_y));
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, name_text.vec4());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, name_frame_fill.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginDisabled(!present);
    ImGui::SetNextItemWidth(field_width);
    const bool changed = ImGui::InputText("##name", text, sizeof text);
    const bool focused = ImGui::IsItemActive();
    const bool left = ImGui::IsItemDeactivated();
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    ImGui::PopID();
    app.probe("name:" + id);
    // The frame is the item the layout sees.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));

    if (!present) return;
    NameBuffer& buffer = app.text_cache[id];
    if (changed) buffer.text = text;
    buffer.editing = focused;
    // The name goes to the unit when the field lets the keyboard go.
    if (left || (changed && !focused)) app.session.sound.set_name(area_id, buffer.text);
}

}  // namespace app
