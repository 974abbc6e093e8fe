// The card frame and the wrapping row. Both need the window's layout
// internals: a card narrows the window's work area to its content width for
// everything drawn inside it, and draws its frame first, stretched to the
// content's height when the card ends.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/controls/card.hpp"

#include "app/style.hpp"

namespace app {

namespace {

constexpr float card_radius = 12.0f;
// Inner margins 12 left and right, 10 top and bottom, inside a 1-point outline.
constexpr float card_inset_x = 13.0f;
constexpr float card_inset_y = 11.0f;
// The frame is drawn at this height and stretched when the content is known.
constexpr float provisional_height = 64.0f;

// What begin_card leaves for end_card, kept in the window's storage per
// nesting depth (a card may hold cards).
struct CardKeys {
    ImGuiID x, y, width, vtx_begin, vtx_end, work_max, region_max;
};

ImGuiID depth_key() { return ImHashStr("card_depth"); }

CardKeys card_keys(int depth) {
    const ImGuiID base = ImHashData(&depth, sizeof depth, ImHashStr("card"));
    return {ImHashStr("x", 0, base),         ImHashStr("y", 0, base),        ImHashStr("w", 0, base),
            ImHashStr("vtx_begin", 0, base), ImHashStr("vtx_end", 0, base), ImHashStr("work_max", 0, base),
            ImHashStr("region_max", 0, base)};
}

}  // namespace

void begin_card(float content_width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* storage = window->DC.StateStorage;
    const int depth = storage->GetInt(depth_key(), 0);
    storage->SetInt(depth_key(), depth + 1);
    const CardKeys keys = card_keys(depth);

    const ImVec2 start = window->DC.CursorPos;
    const float width = content_width + 2 * card_inset_x;
    ImDrawList* draw = window->DrawList;
    storage->SetInt(keys.vtx_begin, draw->VtxBuffer.Size);
    const ImVec2 end(start.x + width, start.y + provisional_height);
    draw->AddRectFilled(start, end, colour::card_fill.u32(), card_radius);
    draw->AddRect(start, end, colour::outline.u32(), card_radius, 0, 1.0f);
    storage->SetInt(keys.vtx_end, draw->VtxBuffer.Size);
    storage->SetFloat(keys.x, start.x);
    storage->SetFloat(keys.y, start.y);
    storage->SetFloat(keys.width, content_width);
    storage->SetFloat(keys.work_max, window->WorkRect.Max.x);
    storage->SetFloat(keys.region_max, window->ContentRegionRect.Max.x);

    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + card_inset_x, start.y + card_inset_y));
    ImGui::BeginGroup();
    const float content_right = start.x + card_inset_x + content_width;
    window->WorkRect.Max.x = content_right;
    window->ContentRegionRect.Max.x = content_right;
}

void end_card() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* storage = window->DC.StateStorage;
    const int depth = storage->GetInt(depth_key(), 1) - 1;
    storage->SetInt(depth_key(), depth);
    const CardKeys keys = card_keys(depth);
    const ImVec2 start(storage->GetFloat(keys.x), storage->GetFloat(keys.y));
    const float content_width = storage->GetFloat(keys.width);

    ImGui::EndGroup();
    window->WorkRect.Max.x = storage->GetFloat(keys.work_max);
    window->ContentRegionRect.Max.x = storage->GetFloat(keys.region_max);
    const float content_height = ImMax(0.0f, ImGui::GetItemRectMax().y - (start.y + card_inset_y));
    const ImVec2 size(content_width + 2 * card_inset_x, content_height + 2 * card_inset_y);

    // Stretch the frame: the lower half of its vertices moves down (or up).
    const float delta = size.y - provisional_height;
    const float middle = start.y + provisional_height / 2;
    ImDrawList* draw = window->DrawList;
    const int end = ImMin(storage->GetInt(keys.vtx_end), draw->VtxBuffer.Size);
    for (int i = storage->GetInt(keys.vtx_begin); i < end; ++i)
        if (draw->VtxBuffer[i].pos.y > middle) draw->VtxBuffer[i].pos.y += delta;

    // The card is exactly its frame, whatever its content drew past the edge.
    window->DC.CursorMaxPos = ImVec2(start.x + size.x, start.y + size.y);
    ImGui::EndGroup();
}

WrapRow::WrapRow(float spacing_x, float spacing_y)
    : spacing_x_(spacing_x),
      spacing_y_(spacing_y),
      start_x_(ImGui::GetCursorScreenPos().x),
      limit_x_(start_x_ + ImGui::GetContentRegionAvail().x) {}

WrapRow::~WrapRow() = default;

void WrapRow::item(float width) {
    if (first_) {
        first_ = false;
        used_ = width;
        return;
    }
    if (!break_ && start_x_ + used_ + spacing_x_ + width <= limit_x_) {
        ImGui::SameLine(0.0f, spacing_x_);
        used_ += spacing_x_ + width;
        return;
    }
    // The cursor already stands on the next line, one item spacing down.
    break_ = false;
    const float y = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y + spacing_y_;
    ImGui::SetCursorScreenPos(ImVec2(start_x_, y));
    used_ = width;
}

void WrapRow::break_line() { break_ = !first_; }

}  // namespace app
