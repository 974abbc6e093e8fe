// The EFFECTS page: Effect 1, Effect 2, Delay and Reverb, each with its own
// parameters, the named slots of its current type and, on request, every raw slot.
#include <imgui.h>

#include <string>

#include "app/controls/controls.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/page_logic.hpp"
#include "app/pages/pages.hpp"
#include "params/effect_slots.hpp"

namespace app {

namespace {

// Draws one card per effect block, laid out in a wrapping row, from the live parameter map in the
// session. Each card body asks the params code for the slots that the block's current type names
// and draws a control for each, or a note when there is no such list. Below that a button toggles
// a second row with the slots under plain numbers. That toggle is the state the page itself flips
// here, one flag per card in app.raw_slots.
constexpr Rgb separator_colour{0x3E372C};
constexpr float knob_width = 68.0f;
constexpr float note_size = 13.5f;

// A line across the card's content.
void card_separator(float width) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(pos, ImVec2(pos.x + width, pos.y), separator_colour.u32(), 1.0f);
    ImGui::Dummy(ImVec2(width, 1.0f));
}

void slot_row(EditorApp& app, unsigned card, const std::vector<params::Slot>& slots) {
    const char* key = effect_card(card).key;
    // Labels for the whole list are made in one call and read by position, so labels[i] must
    // belong to slots[i].
    const std::vector<std::string> labels = slot_labels(*app.session.params, app.session.image(), card, slots);
    WrapRow row(control_gap_x, control_gap_y);
    for (size_t i = 0; i < slots.size(); ++i) {
        const params::Param param = params::slot_param(*app.session.params, key, i, &slots[i]);
        row.item(control_width(param));
        param_control(app, key, param, tab_info(Tab::Effects).colour, labels[i]);
    }
}

void raw_slot_row(EditorApp& app, const char* key, size_t count) {
    // A named slot can also stand in the raw row of the same card, so the extra ID level keeps the
    // two controls apart.
    ImGui::PushID("raw");
    WrapRow row(control_gap_x, control_gap_y);
    for (size_t i = 0; i < count; ++i) {
        const params::Param param = params::slot_param(*app.session.params, key, i, nullptr);
        row.item(knob_width);
        knob(app, key, param, tab_info(Tab::Effects).colour, "P" + std::to_string(i + 1));
    }
    ImGui::PopID();
}

void effect_card_body(EditorApp& app, unsigned index, float width) {
    const EffectCard& fx = effect_card(index);
    const params::ParamMap& map = *app.session.params;
    control_row(app, fx.key, block_params(map, fx.key), tab_info(Tab::Effects).colour);
    space(4.0f);
    card_separator(width);
    // A null pointer means the current type has no named list; the card then explains itself in a
    // note instead of staying blank.
    if (const auto* slots = params::slot_list(map, app.session.image(), fx.key)) {
        slot_row(app, index, *slots);
    } else {
        text(app.fonts, Face::proportional, note_size, colour::faint, no_slots_note(map, app.session.image(), fx.key));
    }
    space(4.0f);
    const size_t count = slot_count(map, fx.key);
    bool& shown = app.raw_slots[index];
    // The button has the same ID in each card, so the card's index must be on the ID stack around
    // it.
    ImGui::PushID(int(index));
    // The text changes with the state, but ImGui takes the ID from "###raw" on, so the button
    // stays the same item when its caption flips.
    if (ImGui::Button((raw_slot_button_text(shown, count) + "###raw").c_str())) shown = !shown;
    app.probe("raw:" + std::to_string(index));
    ImGui::PopID();
    if (shown) raw_slot_row(app, fx.key, count);
}

}  // namespace

void draw_effects_page(EditorApp& app) {
    const float page_width = ImGui::GetContentRegionAvail().x;
    page_header(app, "Effects", std::nullopt);
    space(10.0f);
    {
        WrapRow row(card_gap, card_gap);
        const float width = effect_card_width(page_width);
        for (unsigned i = 0; i < effect_card_count; ++i) {
            // Breaks the row before the third card, which gives two rows of two even where a wide
            // window has room for more.
            if (i == 2) row.break_line();
            row.item(width + card_frame_extra);
            // The body captures i and width by reference, so it has to run inside this call.
            card(app, effect_card(i).title, tab_info(Tab::Effects).colour, width, [&] { effect_card_body(app, i, width); });
        }
    }
    space(10.0f);
    note(app,
         "Names marked “?” were inferred from the 256 preset programs; Roland's MIDI documentation only numbers "
         "these slots.",
         page_width);
}

}  // namespace app
