// Group cards: a block's parameters sorted into cards by group, cards flowing
// and wrapping, the card title bar and control row, and the envelope graph.
#include "app/block_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cctype>

#include "app/controls/controls.hpp"
#include "params/values.hpp"

namespace app {

namespace {

constexpr float card_gap = 12.0f;
// Widths passed to begin_card are content widths. The row and the wrapping test add this on top to
// get the room a card really takes.
constexpr float card_frame_extra = 26.0f;  // margins and outline around the content
constexpr float panel_margin = 16.0f;
constexpr float card_min_width = 160.0f;
constexpr float control_gap = 6.0f;
constexpr float control_row_gap_y = 8.0f;
constexpr float title_gap = 4.0f;

constexpr float title_bar_width = 3.0f;
constexpr float title_bar_height = 12.0f;
constexpr float title_bar_radius = 2.0f;
constexpr float title_size = 11.0f;
constexpr float title_spacing = 1.4f;
constexpr float title_bar_text_gap = 6.0f;

constexpr Rgb graph_fill{0x1A1712};
constexpr float graph_gap = 6.0f;
constexpr float graph_width = 240.0f;
constexpr float graph_height = 70.0f;
constexpr float graph_radius = 8.0f;
constexpr float graph_stroke = 2.0f;
// The area under the curve: the accent moved 86 % of the way to black.
constexpr double graph_under_amount = 0.86;

// Exactly `points` between the previous item and the next.
void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + points); }

// First parameter of the group whose name ends with `tail`.
const params::Param* first_ending(const Group& group, std::string_view tail) {
    // Only the end of the name counts, so a prefix before "Attack Time" does no harm. When several
    // names fit, the order of the group decides.
    for (const auto* p : group.params)
        if (p->n.ends_with(tail)) return p;
    return nullptr;
}

// Empty means either that the group lacks the parameter or that the session has no value for it;
// the callers treat both alike.
std::optional<int32_t> value_of(const EditorApp& app, std::string_view area_id, const params::Param* param) {
    if (!param) return std::nullopt;
    return app.session.sound.value(area_id, *param);
}

// Points are in graph units, with 6 as the top and 64 as the base line. Attack 127, decay 0,
// sustain 64 and release 127 give x = 6, 64, 64, 108, 166 and a sustain height of about y = 34.8.
// With all times at 127 the curve ends at x = 224, inside the 240-wide graph.
std::optional<EnvelopePoints> adsr_points(const EditorApp& app, std::string_view area_id, const Group& group) {
    auto a = value_of(app, area_id, first_ending(group, "Attack Time"));
    auto d = value_of(app, area_id, first_ending(group, "Decay Time"));
    auto s = value_of(app, area_id, first_ending(group, "Sustain Level"));
    auto r = value_of(app, area_id, first_ending(group, "Release Time"));
    if (!a || !d || !s || !r) return std::nullopt;
    EnvelopePoints e;
    e.x[0] = 6.0f, e.y[0] = 64.0f;
    e.x[1] = 6.0f + *a / 127.0f * 58.0f, e.y[1] = 6.0f;
    e.x[2] = e.x[1] + *d / 127.0f * 58.0f, e.y[2] = 64.0f - *s / 127.0f * 58.0f;
    // Sustain has a level but no time, so it is drawn as a flat stretch of fixed width 44.
    e.x[3] = e.x[2] + 44.0f, e.y[3] = e.y[2];
    e.x[4] = e.x[3] + *r / 127.0f * 58.0f, e.y[4] = 64.0f;
    return e;
}

// Handles envelopes given as Time 1 to 4 and Level 0 to 4. All four times are required, while a
// missing level falls back to a resting height, so a group without a Level 0 still gets a curve.
std::optional<EnvelopePoints> stage_points(const EditorApp& app, std::string_view area_id, const Group& group) {
    std::optional<int32_t> t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = value_of(app, area_id, first_ending(group, "Time " + std::to_string(i + 1)));
        if (!t[i]) return std::nullopt;
    }
    // A level parameter whose lowest value is 1 marks the group as centred on 64, and this one
    // test sets the scale for all five levels.
    const bool bipolar = std::any_of(group.params.begin(), group.params.end(), [](const params::Param* p) {
        return p->n.find("Level") != std::string::npos && p->lo == 1;
    });
    auto level_y = [&](int i) {
        auto v = value_of(app, area_id, first_ending(group, "Level " + std::to_string(i)));
        // Centred levels: 64 lies at y = 35, 127 at 6 and 1 at 64. A missing level sits on the
        // centre line.
        if (bipolar) return v ? 35.0f - (*v - 64) / 63.0f * 29.0f : 35.0f;
        return v ? 64.0f - *v / 127.0f * 58.0f : 64.0f;
    };
    EnvelopePoints e;
    e.x[0] = 6.0f;
    e.x[1] = e.x[0] + *t[0] / 127.0f * 52.0f;
    e.x[2] = e.x[1] + *t[1] / 127.0f * 52.0f;
    // The extra 20 sets the last stage apart from the first three. With every time at 127 the
    // curve ends at 6 + 4 * 52 + 20 = 234, still inside the graph width.
    e.x[3] = e.x[2] + *t[2] / 127.0f * 52.0f + 20.0f;
    e.x[4] = e.x[3] + *t[3] / 127.0f * 52.0f;
    for (int i = 0; i < 5; ++i) e.y[i] = level_y(i);
    return e;
}

void envelope_graph(const EnvelopePoints& e, Rgb accent) {
    space(graph_gap);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Drawing into the draw list does not move the layout, so this empty item reserves the graph's
    // room in the card.
    ImGui::Dummy(ImVec2(graph_width, graph_height));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(o, ImVec2(o.x + graph_width, o.y + graph_height), graph_fill.u32(), graph_radius);
    // The area under the curve, one slice per segment down to the base line
    // (the outline is not convex, the slices are); without edge smoothing, so
    // the slices meet without seams.
    const ImU32 under = mix(accent, Rgb{0x000000}, graph_under_amount).u32();
    // The draw list belongs to the whole window, so its flags are saved here and must be put back
    // after the slices, or later fills would lose their smooth edges.
    const ImDrawListFlags flags = draw->Flags;
    draw->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (int i = 0; i < 4; ++i)
        draw->AddQuadFilled(ImVec2(o.x + e.x[i], o.y + e.y[i]), ImVec2(o.x + e.x[i + 1], o.y + e.y[i + 1]),
                            ImVec2(o.x + e.x[i + 1], o.y + 64.0f), ImVec2(o.x + e.x[i], o.y + 64.0f), under);
    draw->Flags = flags;
    // The outline comes after the fill so that it lies on top of it.
    for (int i = 0; i < 5; ++i) draw->PathLineTo(ImVec2(o.x + e.x[i], o.y + e.y[i]));
    draw->PathStroke(accent.u32(), 0, graph_stroke);
}

}  // namespace

// Groups appear in the order their first parameter has in the block, and parameters keep their
// block order within them, even when a group's members are not adjacent. The groups hold pointers
// into the block, so it must outlive them unchanged.
std::vector<Group> build_groups(const params::Block& block, const ParamFilter& filter,
                                std::string_view default_group) {
    std::vector<Group> groups;
    for (const auto& p : block.params) {
        // The filter returns true for a parameter to leave out; an empty filter leaves out only
        // the name entries.
        if (p.t == "name" || (filter && filter(p))) continue;
        // Parameters without a group join the default one, which is also shared with a group that
        // really bears that name.
        std::string_view name = p.g ? std::string_view(*p.g) : default_group;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == name; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{std::string(name), {}});
        it->params.push_back(&p);
    }
    return groups;
}

// Adds up the controls with their gaps, then caps the sum at the panel width less 30, which covers
// the 26 of the card's frame. The minimum is applied last and wins in a narrow panel: at 180 the
// cap is 150, but the card gets 160.
float group_card_width(const Group& group, float panel_width) {
    float a = 0.0f;
    for (const auto* p : group.params) a += control_width(*p) + control_gap;
    return std::max(std::min(a, panel_width - 30.0f), card_min_width);
}

void block_panel(EditorApp& app, std::string_view area_id, std::string_view block_key, Rgb accent,
                 const ParamFilter& filter, std::string_view default_group) {
    const params::Block& block = params::block_by_key(*app.session.params, block_key);
    const std::vector<Group> groups = build_groups(block, filter, default_group);
    const float panel_width = ImGui::GetContentRegionAvail().x - panel_margin;
    WrapRow row(card_gap, card_gap);
    float used = 0.0f;
    for (const Group& group : groups) {
        const float c = group_card_width(group, panel_width);
        // The first card of a line never breaks, however wide it is. In a panel of 700 with cards
        // of content width 300, the first leaves used at 338, the second fits as 338 + 326 = 664,
        // and the third would need 676 + 326, so it starts a new line.
        if (used > 0.0f && panel_width < used + c + card_frame_extra) {
            row.break_line();
            used = 0.0f;
        }
        row.item(c + card_frame_extra);
        // The group name scopes the ids, since every card's lock button uses the same one.
        ImGui::PushID(group.name.c_str());
        begin_card(c);
        const ImVec2 title_at = ImGui::GetCursorScreenPos();
        card_title_bar(app, group.name, accent);
        // While exploring, a card can be held as it is.
        if (app.explore.open) {
            // The lock key is the group stored with the first parameter, not the title shown: a
            // card made of ungrouped parameters is locked under an empty name, whatever default
            // title it carries.
            const std::string key = group.params.empty() ? "" : group.params.front()->g.value_or("");
            card_lock(app, std::string(area_id), key, ImVec2(title_at.x + c - lock_size, title_at.y), accent);
        }
        space(title_gap);
        control_row(app, area_id, group.params, accent);
        if (auto points = envelope_points(app, area_id, group)) envelope_graph(*points, accent);
        end_card();
        ImGui::PopID();
        app.probe("card:" + group.name);
        used += c + card_frame_extra + card_gap;
    }
}

// Draws the padlock at the given place and toggles the lock on a click. Returns true in the frame
// of the click, when the lock sets have already changed but the icon still shows the state from
// before.
bool card_lock(EditorApp& app, const std::string& area_id, const std::string& group, ImVec2 at, Rgb accent) {
    auto& cards = app.session.explore.locks.cards;
    const auto key = std::pair{area_id, group};
    // A card counts as locked through its own entry or through a lock on its whole area.
    const bool locked = cards.count(key) > 0 || app.session.explore.locks.areas.count(area_id) > 0;
    // The padlock sits over the title row, outside the normal flow, so the cursor is saved here
    // and restored below to keep the card's layout unmoved.
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(at);
    ImGui::PushID("lock");
    const bool clicked = ImGui::InvisibleButton("##lock", ImVec2(lock_size, lock_size));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    app.probe("lock:" + area_id + ":" + group);
    if (hovered) ImGui::SetTooltip("%s", locked ? "Locked: exploring leaves this card as it is. Click to unlock."
                                                : "Lock this card: exploring leaves it as it is.");
    // A padlock: the shackle (closed or open) over the body.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const Rgb ink = locked ? accent : hovered ? colour::text : colour::faint;
    const float cx = at.x + lock_size / 2.0f;
    const ImVec2 body_min(at.x + 3.0f, at.y + 7.5f), body_max(at.x + lock_size - 3.0f, at.y + lock_size - 1.5f);
    const float lift = locked ? 0.0f : 2.5f;
    // With y pointing down, the angles from pi to 2 pi run over the top from left to right, so the
    // path ends at the right leg.
    draw->PathArcTo(ImVec2(cx, at.y + 6.0f - lift), 3.5f, 3.14159265f, 2.0f * 3.14159265f, 8);
    // Closed, the right leg reaches the body at 7.5. Open, it stops 2.5 higher, at 5.0, while the
    // left leg drawn below still reaches the body.
    draw->PathLineTo(ImVec2(cx + 3.5f, at.y + 7.5f - (locked ? 0.0f : lift)));
    draw->PathStroke(ink.u32(), 0, 1.6f);
    draw->AddLine(ImVec2(cx - 3.5f, at.y + 6.0f - lift), ImVec2(cx - 3.5f, at.y + 7.5f), ink.u32(), 1.6f);
    if (locked)
        draw->AddRectFilled(body_min, body_max, ink.u32(), 2.0f);
    else
        draw->AddRect(body_min, body_max, ink.u32(), 2.0f, 0, 1.4f);
    ImGui::SetCursorScreenPos(back);
    if (clicked) {
        if (locked) {
            // Both entries must go, because either one alone would keep the card locked. Removing
            // the area's entry also releases its other cards, except those with an entry of their
            // own.
            cards.erase(key);
            app.session.explore.locks.areas.erase(area_id);
        } else {
            cards.insert(key);
        }
    }
    return clicked;
}

void card_title_bar(EditorApp& app, std::string_view title, Rgb accent) {
    std::string upper(title);
    // The cast is needed because toupper is undefined for negative char values, which bytes of
    // non-ASCII text can be.
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    ImFont* font = app.fonts.get(Face::proportional, title_size);
    // The line is as high as the taller of text and bar, so the bar can be centred in it without a
    // negative offset.
    const float line = std::max(font->FontSize * font->Scale, title_bar_height);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(title_bar_width, line));
    const float bar_top = p.y + (line - title_bar_height) / 2;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, bar_top),
                                              ImVec2(p.x + title_bar_width, bar_top + title_bar_height),
                                              accent.u32(), title_bar_radius);
    ImGui::SameLine(0.0f, title_bar_text_gap);
    spaced_text(app.fonts, Face::proportional, title_size, accent, upper, title_spacing);
}

// Lays the controls out in the order given. Without a label function, param_control is called with
// no label argument and uses its own default.
void control_row(EditorApp& app, std::string_view area_id, const std::vector<const params::Param*>& params, Rgb accent,
                 const std::function<std::string(const params::Param&)>& label_of) {
    WrapRow row(control_gap, control_row_gap_y);
    for (const auto* p : params) {
        // group_card_width sums these same widths and gaps, so a change to the spacing here has to
        // be made there too.
        row.item(control_width(*p));
        if (label_of) {
            const std::string label = label_of(*p);
            param_control(app, area_id, *p, accent, label);
        } else {
            param_control(app, area_id, *p, accent);
        }
    }
}

std::optional<EnvelopePoints> envelope_points(const EditorApp& app, std::string_view area_id, const Group& group) {
    // A group without all four ADSR parameters, or with one unread, has none.
    if (auto points = adsr_points(app, area_id, group)) return points;
    // The second form is tried only when the first gives nothing; if this is empty as well,
    // block_panel draws the card without a graph.
    return stage_points(app, area_id, group);
}

}  // namespace app
