// The tone pages: DIGITAL 1 and 2 with the partial selector, ANALOG, and DRUMS
// with the kit card, the key pad and the drum key's group tabs.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "session/notes.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/page_logic.hpp"
#include "app/pages/pages.hpp"
#include "params/values.hpp"

namespace app {

namespace {


// Partial selector: each partial's tab holds its on/off dot at the left.
constexpr float partial_button_w = 116.0f;
constexpr float partial_button_h = 28.0f;
constexpr float partial_dot_box = 20.0f;
// The dot's click box is 20 square and the drawn circle only 10 across, so a near miss still hits
// the switch.
constexpr float partial_dot_inset = 6.0f;
constexpr float partial_dot_radius = 5.0f;
constexpr Rgb partial_on{0xFF5C4D};
constexpr Rgb partial_off{0x3E372C};
constexpr Rgb partial_off_on_accent{0x7A2A22};
constexpr float partial_gap = 8.0f;

// Drum key pad.
constexpr float kit_card_width = 90.0f;
constexpr float key_pad_margin = 30.0f;
constexpr unsigned keys_per_row = 12;  // an octave, at every width
constexpr float key_w_max = 130.0f;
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
    // A reference, so that a click on a tab below is stored in the app. `synth` must be 1 or 2 for
    // the index to be valid.
    unsigned& selected = app.selected_partial[synth - 1];
    for (unsigned k = 0; k < 3; ++k) {
        // The three dots share the label "dot", so each partial needs its own ID scope to keep
        // ImGui from mixing them up.
        ImGui::PushID(int(k));
        const std::string name = "Partial " + std::to_string(k + 1);
        const params::Param* on_off = params::find_param(*app.session.params, "snCommon", partial_switch_name(k));
        // Stays empty when the map lacks the switch or the value has not been read. The dot is
        // then drawn as off, but the tooltip says that the state is not known.
        std::optional<int32_t> value;
        if (on_off) value = app.session.sound.value(common, *on_off);
        const bool on = value && *value != 0;

        // The dot first: of two items under the pointer the first takes it.
        const ImVec2 tab = ImGui::GetCursorScreenPos();
        // Centres the box in the tab's height: 6 in from the left and (28 - 20) / 2 = 4 down.
        const ImVec2 box(tab.x + partial_dot_inset, tab.y + (partial_button_h - partial_dot_box) / 2.0f);
        ImGui::SetCursorScreenPos(box);
        // The button comes first in the condition, so it is submitted even when there is no switch
        // parameter; only the write depends on `on_off`.
        if (ImGui::InvisibleButton("dot", ImVec2(partial_dot_box, partial_dot_box)) && on_off)
            set_param(app, common, *on_off, on ? 0 : 1);
        app.probe("partial_dot:" + std::to_string(k));
        // Asked before the tab is submitted, since IsItemHovered() speaks of the last item. The
        // joined strings are temporaries that live until the call ends, long enough for the
        // tooltip to be formatted.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", !value ? (name + ": on or off once read").c_str()
                                    : on   ? (name + " is on. Click the dot to switch it off.").c_str()
                                           : (name + " is off. Click the dot to switch it on.").c_str());
        // Back to the tab's corner, so the tab is laid over the dot's box and not after it.
        ImGui::SetCursorScreenPos(tab);
        // The leading spaces keep the label clear of the dot.
        if (pill_button("   " + name, selected == k, accent, ImVec2(partial_button_w, partial_button_h))) selected = k;
        app.probe("partial:" + std::to_string(k));
        const float half = partial_dot_box / 2.0f;
        // On the chosen tab's accent fill a lit dot is cream, a dark one deep red.
        const bool chosen = selected == k;
        const Rgb dot = on ? (chosen ? colour::text : partial_on) : (chosen ? partial_off_on_accent : partial_off);
        // Drawn after the tab, whose fill would otherwise cover it. The centre lies 16 in and 14
        // down, half the tab's height.
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(box.x + half, box.y + half), partial_dot_radius, dot.u32());
        ImGui::PopID();
        // An explicit spacing replaces the style's own, so that is added back in. The last tab
        // skips this, and what follows starts on a new line.
        if (k < 2) ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + partial_gap);
    }
}

constexpr float drum_velocity_top = 40.0f;  // a click at the key's top edge

void draw_key(EditorApp& app, unsigned index, float key_w) {
    const unsigned note = first_drum_note + index;
    const std::string area = drum_key_area(index);
    ImGui::PushID(int(index));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("key", ImVec2(key_w, key_h));
    // Both flags refer to the last item, so they are taken right after the button and acted on
    // once the key is drawn. Each is true for a single frame, so holding the button does not
    // repeat the note.
    const bool pressed = ImGui::IsItemActivated();
    const bool released = ImGui::IsItemDeactivated();
    app.probe("drumkey:" + std::to_string(index));
    const bool selected = app.selected_drum_key == index;
    const Rgb fill = selected ? key_selected_fill : ImGui::IsItemHovered() ? key_hovered_fill : key_idle_fill;
    const ImVec2 end(pos.x + key_w, pos.y + key_h);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // InvisibleButton() draws nothing itself; the fill, outline and texts are painted over the
    // area it reserved.
    draw->AddRectFilled(pos, end, fill.u32(), key_rounding);
    draw->AddRect(pos, end, (selected ? tab_info(Tab::Drums).colour : key_outline).u32(), key_rounding, 0, 1.0f);

    const std::string label = drum_key_label(note);
    ImFont* label_font = app.fonts.get(Face::proportional, key_label_size);
    draw->AddText(label_font, label_font->FontSize * label_font->Scale,
                  ImVec2(pos.x + key_text_x, pos.y + key_label_y), colour::faint.u32(), label.c_str());
    const KeyCaption caption = drum_key_caption(app.session.image(), *app.session.params, area);
    // Filled in by fitted_label(), which therefore has to run before the size is taken from it
    // below.
    ImFont* caption_font = nullptr;
    const std::string shown = controls::fitted_label(app.fonts, Face::monospace, key_caption_size, caption.text,
                                                     key_w - 2.0f * key_text_x, caption_font);
    draw->AddText(caption_font, caption_font->FontSize * caption_font->Scale,
                  ImVec2(pos.x + key_text_x, pos.y + key_caption_y),
                  (caption.lit ? colour::text : colour::faint).u32(), shown.c_str());
    // The full caption is offered only when it was changed to fit. The draw list calls added no
    // item, so the hover test still refers to the key.
    if (shown != caption.text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", caption.text.c_str());
    ImGui::PopID();
    // The note holds while the button is down, its velocity from the height
    // of the click: louder towards the bottom of the key, as on a pad.
    if (released) session::note_off(app.session, session::NoteSource{session::NoteSource::drum_keys}, uint8_t(note));
    if (!pressed) return;
    app.selected_drum_key = index;
    const float depth = std::clamp((ImGui::GetIO().MousePos.y - pos.y) / key_h, 0.0f, 1.0f);
    // A click at the top edge gives 40, one halfway down 40 + 0.5 * 87 = 83.5, rounded to 84, and
    // one at the bottom 127. The clamp above keeps the result within that range.
    const auto velocity = uint8_t(std::lround(drum_velocity_top + depth * (127 - drum_velocity_top)));
    session::note_on(app.session, session::NoteSource{session::NoteSource::drum_keys}, drum_part, uint8_t(note), velocity);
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
        // Worked out by hand because the row needs the width before the button exists: the text
        // plus the frame padding on both sides.
        const float width = ImGui::CalcTextSize(name.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
        row.item(width);
        ImGui::PushID(int(i));
        // The selection is a position in `groups`, so it refers to the same group only while the
        // order of that list is unchanged.
        if (pill_button(name, app.selected_drum_group == i, tab_info(Tab::Drums).colour, ImVec2(0.0f, 0.0f)))
            app.selected_drum_group = i;
        ImGui::PopID();
        app.probe("group:" + name);
    }
}

}  // namespace

void draw_digital_page(EditorApp& app, int synth) {
    const Rgb accent = tab_info(synth == 1 ? Tab::D1 : Tab::D2).colour;
    // For synth 2 the areas become "d2c" for the common part, "d2m" for modify and "d2p0" to
    // "d2p2" for the partials.
    const std::string prefix = "d" + std::to_string(synth);
    page_header(app, "Digital Synth " + std::to_string(synth), prefix + "c");
    space(10.0f);
    block_panel(app, prefix + "c", "snCommon", accent, is_partial_switch_or_select, "Common");
    space(12.0f);
    block_panel(app, prefix + "m", "snModify", accent, show_all, "Modify");
    space(14.0f);
    // Taken before the selector is drawn, because pinned_header() needs the screen position where
    // the section starts.
    const float partials_top = ImGui::GetCursorScreenPos().y;
    partial_selector(app, synth, accent);
    space(10.0f);
    // Read after partial_selector(), which may just have changed it, so the panel matches the tab
    // clicked in this frame. The area counts from 0 while the pinned label counts from 1.
    const unsigned partial = app.selected_partial[synth - 1];
    block_panel(app, prefix + "p" + std::to_string(partial), "snPartial", accent, show_all, "Partial");
    pinned_header(app, partials_top,
                  "Digital " + std::to_string(synth) + " · Partial " + std::to_string(partial + 1), accent);
}

void draw_analog_page(EditorApp& app) {
    page_header(app, "Analog Synth", "an");
    space(10.0f);
    // The area "an" supplies both the name in the header and the values of this panel.
    block_panel(app, "an", "analog", tab_info(Tab::Analog).colour, show_all, "Voice");
}

void draw_drums_page(EditorApp& app) {
    const float page_width = ImGui::GetContentRegionAvail().x;
    page_header(app, "Drum Kit", "dc");
    space(10.0f);
    card(app, "Kit", tab_info(Tab::Drums).colour, kit_card_width,
         [&] { control_row(app, "dc", block_params(*app.session.params, "drumCommon"), tab_info(Tab::Drums).colour); });
    space(12.0f);
    card(app, "Keys 36–72 · click to edit and hear", tab_info(Tab::Drums).colour, page_width - key_pad_margin, [&] {
        const float room = ImGui::GetContentRegionAvail().x;
        // With 1000 of room this gives floor((1000 - 66) / 12) = 77, and twelve keys with their
        // gaps take 990. Rounding down keeps the row inside the card; from 1626 of room on, the
        // keys stay at 130.
        const float key_w = std::min(key_w_max, std::floor((room - (keys_per_row - 1) * key_spacing) / keys_per_row));
        // The keys must be laid out with the same 6 points of spacing that `key_w` was worked out
        // with.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(key_spacing, key_spacing));
        for (unsigned i = 0; i < drum_key_count; ++i) {
            // The 37 keys make three full rows and a fourth holding only the last one, note 72.
            if (i % keys_per_row != 0) ImGui::SameLine();
            draw_key(app, i, key_w);
        }
        ImGui::PopStyleVar();
    });
    space(12.0f);
    const float key_top = ImGui::GetCursorScreenPos().y;
    // Comes after the key pad, so a key clicked in this frame is already the one named here and
    // edited below.
    key_header(app);
    space(8.0f);
    const auto groups = drum_groups(*app.session.params);
    group_tabs(app, groups);
    space(8.0f);
    // A stored index beyond the list gives null: the filter below then leaves out every parameter,
    // and the pinned label omits the group. The pointer refers into `groups`, which lives until
    // the page is done.
    const std::string* group = app.selected_drum_group < groups.size() ? &groups[app.selected_drum_group] : nullptr;
    const float panel_top = ImGui::GetCursorPosY();
    // Parameters without a group are left out too, so the panel shows exactly the chosen tab's.
    block_panel(app, drum_key_area(app.selected_drum_key), "drumPartial", tab_info(Tab::Drums).colour,
                [&](const params::Param& p) { return !group || !p.g || *p.g != *group; }, "Partial");
    // Scrolled to the bottom, a shorter page would move the group tabs from
    // under the pointer (the next click landing on a drum key).
    const float height = ImGui::GetCursorPosY() - panel_top;
    // Kept in the app across frames and only ever raised here. After a group 900 high, one 600
    // high is filled up by 300.
    app.drum_panel_tallest = std::max(app.drum_panel_tallest, height);
    if (height < app.drum_panel_tallest) {
        // Ends exactly where the tallest panel ends (the last item's spacing included).
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
        ImGui::Dummy(ImVec2(0.0f, app.drum_panel_tallest - height));
    }
    // Selected key 10 gives "Drum key 46 · A#2", followed by the group's name when there is one.
    const unsigned note = first_drum_note + app.selected_drum_key;
    std::string label = "Drum key " + std::to_string(note) + " · " + params::note_name(int32_t(note));
    if (group) label += " · " + *group;
    pinned_header(app, key_top, label, tab_info(Tab::Drums).colour);
}

}  // namespace app
