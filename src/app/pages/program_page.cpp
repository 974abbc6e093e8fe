// The PROGRAM page: the four part cards, the program and arpeggio cards, the
// vocal effect and, folded away, every other part setting.
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

#include "app/controls/controls.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/page_logic.hpp"
#include "app/pages/pages.hpp"
#include "params/values.hpp"

namespace app {

namespace {

constexpr float tone_name_size = 13.0f;
constexpr float tone_name_margin_x = 8.0f;
constexpr float tone_name_margin_y = 2.0f;
constexpr float tone_name_rounding = 5.0f;
constexpr float caption_size = 11.0f;
constexpr float caption_spacing = 1.4f;
constexpr float part_label_size = 13.5f;
// Content width of the program and arpeggio cards beyond their controls.
constexpr float summary_card_extra = 40.0f;

// Indexed by part number 0 to 3, in step with part_info() and the "part" + index areas. Another
// order would put a tone's name on the wrong card.
constexpr std::array<const char*, 4> tone_areas = {"d1c", "d2c", "an", "dc"};
constexpr const char* parts_section_title = "All part settings: scale tune, velocity, receive switches, offsets";

// One control of a row that mixes areas.
struct RowItem {
    // Each item carries its own area because a part card's second row mixes "part" and "zone"
    // controls, while control_row() takes one area for its whole list.
    std::string area;
    const params::Param* param;
    std::string label;
};

void mixed_control_row(EditorApp& app, const std::vector<RowItem>& items, Rgb accent) {
    WrapRow row(control_gap_x, control_gap_y);
    for (const auto& item : items) {
        // The row is told the control's width before the control is drawn, while its place can
        // still be chosen.
        row.item(control_width(*item.param));
        param_control(app, item.area, *item.param, accent, item.label);
    }
}

// The tone's name, read-only, in a small dark frame; recorded as "tone:" + part.
void tone_name(EditorApp& app, unsigned part) {
    // `part` must be 0 to 3, as this lookup does not check it.
    const char* area_id = tone_areas[part];
    std::string name = params::area_name(app.session.image(), *app.session.params, area_id);
    if (name.empty()) name = "—";
    ImFont* font = app.fonts.get(Face::monospace, tone_name_size);
    // The same pixel size measures the text, draws it and sets the frame's height, so the three
    // stay in agreement.
    const float px = font->FontSize * font->Scale;
    const ImVec2 text_size = font->CalcTextSizeA(px, FLT_MAX, 0.0f, name.c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // A name 60 wide at 13 pixels gets a frame of 76 by 17.
    const ImVec2 size(text_size.x + 2.0f * tone_name_margin_x, px + 2.0f * tone_name_margin_y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), colour::name_fill.u32(), tone_name_rounding);
    draw->AddText(font, px, ImVec2(pos.x + tone_name_margin_x, pos.y + tone_name_margin_y), colour::amber.u32(),
                  name.c_str());
    // Drawing through the draw list does not move ImGui's cursor. The Dummy reserves the frame's
    // space, so the next item lands below it, and it is the last item when probe() runs.
    ImGui::Dummy(size);
    app.probe("tone:" + std::to_string(part));
}

void part_card(EditorApp& app, unsigned index, float content_width) {
    const PartInfo& part = part_info(index);
    const params::ParamMap& map = *app.session.params;
    const std::string part_area = "part" + std::to_string(index);
    const std::string zone_area = "zone" + std::to_string(index);
    // card() runs the body before it returns, so capturing the locals by reference is sound.
    card(app, part.label, part.colour, content_width, [&] {
        tone_name(app, index);
        space(6.0f);
        std::vector<RowItem> mixer;
        // A name missing from the map leaves no gap; the controls after it move up.
        for (auto name : mixer_names)
            if (const auto* p = params::find_param(map, "part", name)) mixer.push_back({part_area, p, mixer_label(name)});
        mixed_control_row(app, mixer, part.colour);
        std::vector<RowItem> second;
        for (auto name : part_row_names)
            if (const auto* p = params::find_param(map, "part", name)) second.push_back({part_area, p, p->n});
        // Zone controls join the same list after the part ones, so the two kinds wrap together as
        // one row.
        for (const auto* p : block_params(map, "zone")) second.push_back({zone_area, p, zone_label(p->n)});
        mixed_control_row(app, second, part.colour);
    });
}

// A card of one row of controls, as wide as its controls plus a margin.
void summary_card(EditorApp& app, WrapRow& row, const char* title, std::string_view area_id,
                  const std::vector<const params::Param*>& list,
                  const std::function<std::string(const params::Param&)>& label_of) {
    float width = summary_card_extra;
    for (const auto* p : list) width += control_width(*p);
    // The row needs the outer width, the card only its content width. Three controls 60 wide give
    // 220 of content and 246 with the frame.
    row.item(width + card_frame_extra);
    card(app, title, colour::program_accent, width,
         [&] { control_row(app, area_id, list, colour::program_accent, label_of); });
}

void part_settings(EditorApp& app) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour::muted.vec4());
    // The open state lives in the app, not in ImGui: it is pushed in before the header and the
    // header's answer, including a click in this frame, is stored back.
    ImGui::SetNextItemOpen(app.part_settings_open);
    app.part_settings_open = ImGui::CollapsingHeader(parts_section_title);
    // Popped ahead of the early return, so the style stack stays balanced and the panels below do
    // not inherit the muted colour.
    ImGui::PopStyleColor();
    app.probe("section:parts");
    if (!app.part_settings_open) return;
    const auto hidden = hidden_part_params(*app.session.params);
    // A filter returns true for what is left out. This one refers to `hidden`, which therefore has
    // to live until the last panel is drawn.
    const ParamFilter filter = [&](const params::Param& p) { return is_hidden(hidden, p); };
    for (unsigned i = 0; i < 4; ++i) {
        const PartInfo& part = part_info(i);
        text(app.fonts, Face::proportional, part_label_size, part.colour, part.label);
        block_panel(app, "part" + std::to_string(i), "part", part.colour, filter, "Part");
        space(8.0f);
    }
}

}  // namespace

void draw_program_page(EditorApp& app) {
    // Measured before anything is drawn, so the card widths come from the page's full width.
    const float page_width = ImGui::GetContentRegionAvail().x;
    page_header(app, "Program", "prog");
    space(10.0f);
    {
        // The braces end this row before the next section starts; the summary cards below get a
        // row object of their own.
        WrapRow row(card_gap, card_gap);
        const float width = part_card_width(page_width);
        for (unsigned i = 0; i < 4; ++i) {
            // The row gets the width with the frame's 26 added, while part_card() gets the content
            // width alone.
            row.item(width + card_frame_extra);
            part_card(app, i, width);
        }
    }
    space(12.0f);
    {
        WrapRow row(card_gap, card_gap);
        // Both summary cards share one row object, and summary_card() reports its own width to it,
        // since that depends on the controls in the list.
        summary_card(app, row, "Program", "prog", block_params(*app.session.params, "progCommon"), {});
        summary_card(app, row, "Arpeggio", "ctrl", block_params(*app.session.params, "ctrl"),
                     [](const params::Param& p) { return arpeggio_label(p.n); });
    }
    space(12.0f);
    spaced_text(app.fonts, Face::proportional, caption_size, colour::muted, "VOCAL FX", caption_spacing);
    space(4.0f);
    block_panel(app, "vocal", "vocal", colour::program_accent, show_all, "Vocal FX");
    space(12.0f);
    part_settings(app);
}

}  // namespace app
