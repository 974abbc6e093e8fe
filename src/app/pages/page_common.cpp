// The page dispatcher, the page header and the pieces the pages share.
#include "app/pages/page_common.hpp"

#include <algorithm>

#include "app/controls/controls.hpp"
#include "app/pages/pages.hpp"

namespace app {

namespace {

// Draws the frame around the editor's pages: one function picks the page for the current tab, and
// the others are ImGui pieces for pages to call while their own window is open. They work in
// immediate mode, so nothing is kept between frames, and each style, colour or font pushed here is
// popped before the function returns. The last function draws nothing and selects the parameters
// of a block.
constexpr float header_title_size = 20.0f;
constexpr float header_name_size = 14.0f;
constexpr float header_gap = 8.0f;
constexpr float pill_rounding = 14.0f;
constexpr double pill_hover_brighten = 0.12;
constexpr float note_size = 12.0f;
constexpr float pinned_header_height = 30.0f;
constexpr float pinned_header_text = 13.5f;

}  // namespace

// Both digital tabs share one page function and differ only in the number passed to it.
void draw_page(EditorApp& app) {
    switch (app.tab) {
        case Tab::Program: draw_program_page(app); break;
        case Tab::D1: draw_digital_page(app, 1); break;
        case Tab::D2: draw_digital_page(app, 2); break;
        case Tab::Analog: draw_analog_page(app); break;
        case Tab::Drums: draw_drums_page(app); break;
        case Tab::Effects: draw_effects_page(app); break;
        case Tab::System: draw_system_page(app); break;
        case Tab::Library: draw_library_page(app); break;
    }
}

void page_header(EditorApp& app, std::string_view title, std::optional<std::string_view> name_area) {
    text(app.fonts, Face::proportional, header_title_size, colour::text, title);
    if (!name_area) return;
    ImGui::SameLine(0.0f, header_gap);
    name_field(app, *name_area, header_name_size);
}

// section_top is a screen coordinate, like the window position it is compared with. The bar
// appears only once the section's top has scrolled above the window's top edge.
void pinned_header(EditorApp& app, float section_top, const std::string& label, Rgb accent) {
    const ImVec2 page = ImGui::GetWindowPos();
    if (section_top >= page.y) return;
    // The bar is placed at the window's corner, outside the page's flow, so the cursor is put back
    // at the end and the page's layout continues as if nothing had been drawn.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetWindowContentRegionMax().x, pinned_header_height);
    ImGui::SetCursorScreenPos(page);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour::page_fill.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f, 0.0f));
    // A child window: in front of the page, it takes the pointer over itself;
    // the wheel still scrolls the page.
    ImGui::BeginChild("##pinned", size, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav |
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetWindowPos();
    draw->AddLine(ImVec2(at.x, at.y + size.y - 1.0f), ImVec2(at.x + size.x, at.y + size.y - 1.0f),
                  colour::outline.u32(), 1.0f);
    // Centres the text by its nominal size, then lifts it one point: (30 - 13.5) / 2 - 1 = 7.25.
    ImGui::SetCursorPosY((size.y - pinned_header_text) / 2.0f - 1.0f);
    text(app.fonts, Face::proportional, pinned_header_text, accent, label);
    app.probe("pinned");
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::SetCursorScreenPos(saved);
}

// ImGui has already added the item spacing below the last item, so it is taken off first and the
// gap is exactly points. With a spacing of 8, space(12) moves the cursor by 4.
void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + points); }

bool pill_button(const std::string& label, bool selected, Rgb accent, ImVec2 min_size) {
    const Rgb fill = selected ? accent : colour::card_fill;
    const Rgb hovered = brighten(fill, pill_hover_brighten);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pill_rounding);
    ImGui::PushStyleColor(ImGuiCol_Text, (selected ? colour::dark_text : colour::text).vec4());
    ImGui::PushStyleColor(ImGuiCol_Button, fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, hovered.vec4());
    // The true argument leaves out anything after ## in the label, so a hidden ID suffix does not
    // widen the pill.
    const ImVec2 label_size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(min_size.x, label_size.x + 2.0f * padding.x),
                      std::max(min_size.y, ImGui::GetFrameHeight()));
    bool clicked = ImGui::Button(label.c_str(), size);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    return clicked;
}

void note(const EditorApp& app, std::string_view s, float wrap_width) {
    ImGui::PushFont(app.fonts.get(Face::proportional, note_size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour::faint.vec4());
    // The wrap position is measured from the window's left edge, not from the cursor, hence the
    // sum.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The pointers refer to the block's own entries, in their order, so they are usable only while
// those entries stay in place.
std::vector<const params::Param*> block_params(const params::ParamMap& map, std::string_view block_key) {
    std::vector<const params::Param*> out;
    for (const auto& p : params::block_by_key(map, block_key).params)
        if (p.t != "name") out.push_back(&p);
    return out;
}

}  // namespace app
