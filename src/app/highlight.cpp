/*
 * Outlines the control that app.highlight names by area and offset until its time runs out, and
 * scrolls to it on the first such draw.
 */
#include "app/highlight.hpp"

#include <imgui.h>

#include <chrono>

#include "app/editor_app.hpp"

namespace app {

namespace {

constexpr Rgb highlight_outline{0xFFB23F};
constexpr float highlight_width = 2.0f;
constexpr float highlight_margin = 3.0f;
constexpr float highlight_rounding = 8.0f;

}  // namespace

void show_highlight(EditorApp& app, std::string_view area_id, const params::Param& param, const ImVec2& min,
                    const ImVec2& max) {
    Highlight* h = app.highlight ? &*app.highlight : nullptr;
    if (!h || h->area != area_id || h->offset != param.o) return;
    const auto left = h->until - app.session.now();
    if (left <= Clock::duration::zero()) return;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - highlight_margin, min.y - highlight_margin),
                                        ImVec2(max.x + highlight_margin, max.y + highlight_margin),
                                        highlight_outline.u32(), highlight_rounding, 0, highlight_width);
    if (!h->scrolled) {
        // ImGui wants a position relative to the window, while min and max are on the screen; 0.5f
        // centres the control.
        ImGui::SetScrollFromPosY((min.y + max.y) / 2.0f - ImGui::GetWindowPos().y, 0.5f);
        h->scrolled = true;
    }
    // The cast drops fractions, so one is added: 250.4 ms left asks for 251, when the outline has
    // expired.
    app.request_frame_within(int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
}

}  // namespace app
