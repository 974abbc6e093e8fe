// One frame of the editor window: the order of work (the session first, then
// the window's own polling and keys, the panels and the page, the windows
// over them) and when the next frame is wanted. It stands above every panel
// and page: nothing below includes it.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "app/computer_keys.hpp"
#include "app/connection.hpp"
#include "app/edit_guard.hpp"
#include "app/editor_app.hpp"
#include "app/explore_view.hpp"
#include "app/history_keys.hpp"
#include "app/library_view.hpp"
#include "app/pages/pages.hpp"
#include "app/panels.hpp"
#include "app/search.hpp"
#include "app/controls/controls.hpp"
#include "midi/transfers.hpp"
#include "session/notes.hpp"

namespace app {

namespace {

constexpr int frame_ms_audio = 33;

constexpr Rgb top_panel_fill{0x1A1612};
constexpr Rgb bottom_panel_fill{0x191511};
constexpr Rgb panel_outline{0xE8382C};
constexpr float panel_outline_width = 2.0f;
constexpr float panel_min_height = 20.0f;

// A full-width panel window at `pos`; its height fits the content unless given.
// Returns the height it took.
template <class Draw>
float draw_panel(const char* id, ImVec2 pos, float width, std::optional<float> height, Rgb fill, Draw draw) {
    const bool central = height.has_value();
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(width, central ? *height : 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_Border, panel_outline.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, central ? ImVec2(18.0f, 14.0f) : ImVec2(16.0f, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, central ? 0.0f : panel_outline_width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, panel_min_height));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!central) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    draw();
    float taken = ImGui::GetWindowHeight();
    ImGui::End();
    return taken;
}

}  // namespace

void EditorApp::update() {
    begin_frame();
    wheel.frame_begin(ImGui::GetIO().MouseWheel != 0.0f, ImGui::GetTime());
    // 1 to 3. Worker events, read-back slot, edit flush, waiting compare
    // switches; the library's jobs, copies and the backup.
    session.frame();
    if (const auto wish = session.take_frame_wish()) request_frame_within(*wish);
    library_frame(*this);
    history_keys(*this);
    // 4 and 5. Audio open result and output list.
    poll_audio();
    poll_start_up_lists();
    // Notes played from the computer's keyboard.
    explore_keys(*this);
    play_computer_keys(*this);
    // A drum key's note ends with the button, also when its key is no longer drawn.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) session::notes_off(session, session::NoteSource::drum_keys);

    // 6. Panels and the page.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;
    float top = draw_panel("##top", origin, size.x, std::nullopt, top_panel_fill, [&] { draw_top_panel(*this); });
    float bottom_y = origin.y + size.y - bottom_height;
    float bottom = draw_panel("##bottom", ImVec2(origin.x, bottom_y), size.x, std::nullopt, bottom_panel_fill,
                              [&] { draw_bottom_panel(*this); });
    if (bottom != bottom_height) {
        // The bar's height is known after drawing it: place it again at once.
        bottom_height = bottom;
        request_frame_within(0);
    }
    float central_height = std::max(0.0f, size.y - top - bottom_height);
    central_rect = {origin.x, origin.y + top,
                    origin.x + (explore.open ? std::max(0.0f, size.x - explore_panel_width(size.x)) : size.x),
                    origin.y + top + central_height};
    if (tab != page_shown) {
        // An audition ends with the page it was started from.
        if (page_shown == Tab::Library) leave_library(*this);
        if (const auto part = tab_part(tab); part && part_follows_page) this->part = *part;
        // Back where this page was left.
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, page_scroll[size_t(tab)]));
        page_shown = tab;
    }
    // The Explore panel takes the right of the page's room.
    const float page_width = explore.open ? std::max(0.0f, size.x - explore_panel_width(size.x)) : size.x;
    if (explore.open)
        draw_panel("##explore", ImVec2(origin.x + page_width, origin.y + top), size.x - page_width, central_height,
                   colour::window_fill, [&] { draw_explore_panel(*this); });
    draw_panel("##page", ImVec2(origin.x, origin.y + top), page_width, central_height, colour::page_fill,
               [&] {
                   // While comparing the page shows the stored sound, read-only.
                   ImGui::BeginDisabled(session.sound.comparing());
                   // The library is on disk: its page works without the unit.
                   if (shows_first_start(*this) && page_shown != Tab::Library)
                       first_start_panel(*this);
                   else
                       draw_page(*this);
                   ImGui::EndDisabled();
                   page_scroll[size_t(page_shown)] = ImGui::GetScrollY();
               });

    // 7. Typed entry.
    typed_entry_window(*this);
    // Parameter search.
    search_window(*this);
    // Before edited work is replaced.
    edit_guard_window(*this);
    meeting_window(*this);

    // 8. Next frame.
    if (session.monitor.monitor || session.monitor.opening) request_frame_within(frame_ms_audio);
    // An edit made in this frame leaves with a later one: as soon as the
    // batcher may send it, not at the idle pace.
    if (!session.sound.pending_edits().empty() || session.sound.preview_waiting())
        request_frame_within(static_cast<int>(midi::EditBatcher::interval.count()));
    // The read that checks the unit took the edits leaves on time.
    if (const auto due = session.sound.readback_due()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - session.now());
        request_frame_within(int(std::max<int64_t>(left.count(), 0)) + 1);
    }
}

}  // namespace app
