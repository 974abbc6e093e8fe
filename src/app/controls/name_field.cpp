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
constexpr size_t name_chars = 12;

// Writes the buffer into the area when it differs from the stored name; the
// bytes are appended to the edit queue as they are.
void apply_name(EditorApp& app, std::string_view area_id, const std::string& buffer) {
    const auto* area = app.image.get(area_id);
    if (!area || app.compare.on() || buffer == params::area_name(app.image, *app.params, area_id)) return;
    const std::vector<uint8_t> before = *area;
    auto written = params::write_area_name(app.image, *app.params, area_id, buffer);
    if (!written) return;
    record_change(app, area_id, written->first, before, written->second, "Name");
    uint32_t address = params::area_by_id(*app.params, area_id).address.linear() + uint32_t(written->first);
    app.pending_edits.append(address, std::move(written->second));
    app.edited = true;
}

}  // namespace

void name_field(EditorApp& app, std::string_view area_id, float size) {
    const std::string id(area_id);
    const bool present = app.image.get(area_id) != nullptr;
    // The edit buffer is made once the area is there; until then the disabled
    // field shows the (empty) stored name.
    std::string shown;
    if (present) {
        auto it = app.text_cache.find(id);
        if (it == app.text_cache.end())
            it = app.text_cache.emplace(id, params::area_name(app.image, *app.params, area_id)).first;
        shown = it->second;
    }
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
    std::string& buffer = app.text_cache[id];
    if (changed) buffer = text;
    if (left || (changed && !focused)) apply_name(app, area_id, buffer);
}

}  // namespace app
