// Choosing the control for a parameter, its width estimate, and the one change
// path every control goes through.
#include <imgui.h>

#include <algorithm>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "app/highlight.hpp"
#include "params/values.hpp"

namespace app {

namespace {

// Sizes are in bytes, so a UTF-8 letter with an accent counts as two. An empty choice list passes.
bool labels_at_most(const params::Param& param, size_t bytes) {
    return std::all_of(param.ch.begin(), param.ch.end(), [&](const std::string& s) { return s.size() <= bytes; });
}

}  // namespace

// The order of the tests matters. Four choices of up to 7 bytes become buttons; four with a longer
// label become a list, because the knob test leaves out a count of four. Ten choices over 0 to 9
// with labels of up to 4 bytes become a knob. A non-empty valid list rules out the buttons, but
// not the knob.
ControlKind control_kind(const params::Param& param) {
    if (param.t == "ch") {
        if (param.ch.size() <= 4 && param.valid.empty() && labels_at_most(param, 7)) return ControlKind::options;
        if (param.ch.size() != 4 && param.hi - param.lo <= 30 && labels_at_most(param, 4)) return ControlKind::knob;
        return ControlKind::choice_list;
    }
    if (param.t == "bool") return ControlKind::toggle;
    return ControlKind::knob;
}

// Worked out from the parameter alone, before or without drawing; param_control takes the right
// edge of its highlight from it. The tests resemble those of control_kind but are not the same:
// ten short choices get the list column's width even though they are shown as a knob. Check both
// functions when a limit changes.
float control_width(const params::Param& param) {
    if (param.t != "ch") return controls::box_width;
    if (param.ch.size() > 4) return controls::list_column_width;
    if (param.valid.empty() && labels_at_most(param, 7)) return controls::option_row_width(param);
    if (param.ch.size() != 4 && param.hi - param.lo < 31)
        return labels_at_most(param, 4) ? controls::box_width : controls::list_column_width;
    return controls::list_column_width;
}

bool param_control(EditorApp& app, std::string_view area_id, const params::Param& param, Rgb accent,
                   std::optional<std::string_view> label) {
    // Read before the control is drawn, since drawing moves the cursor.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    bool changed = false;
    switch (control_kind(param)) {
        case ControlKind::options:
            changed = controls::option_buttons(app, area_id, param, accent, controls::label_of(param, label, true));
            break;
        case ControlKind::choice_list:
            changed = controls::choice_list(app, area_id, param, controls::label_of(param, label, true));
            break;
        case ControlKind::toggle:
            changed = controls::toggle_switch(app, area_id, param, controls::label_of(param, label, false));
            break;
        case ControlKind::knob:
            changed = knob(app, area_id, param, accent, label.value_or(std::string_view(param.n)));
            break;
    }
    // The bottom edge comes from the last item the control submitted, so nothing may be submitted
    // between the switch and this line. Controls lower than column_min_height are still framed at
    // that height.
    const ImVec2 end(start.x + control_width(param),
                     std::max(ImGui::GetItemRectMax().y, start.y + controls::column_min_height));
    show_highlight(app, area_id, param, start, end);
    return changed;
}

// The value is passed on as given, without clamping to lo and hi; a typed entry can hand over one
// outside that range.
void set_param(EditorApp& app, std::string_view area_id, const params::Param& param, int32_t value) {
    app.session.sound.set_param(area_id, param, value);
}

// Each entry carries its raw value, because a place in the filtered list no longer tells it. With
// lo = 0, choices A, B, C and valid {0, 2}, the result is {0, A} and {2, C}. An empty valid list
// lets every choice through.
std::vector<ChoiceEntry> choice_entries(const params::Param& param) {
    std::vector<ChoiceEntry> out;
    for (size_t k = 0; k < param.ch.size(); ++k) {
        int32_t raw = param.lo + int32_t(k);
        if (!param.valid.empty() && std::find(param.valid.begin(), param.valid.end(), raw) == param.valid.end())
            continue;
        out.push_back({raw, param.ch[k]});
    }
    return out;
}

namespace controls {

// Without a label of its own the control shows param.n. With mark_guess and param.guess both set,
// "Type" becomes "Type ?".
std::string label_of(const params::Param& param, std::optional<std::string_view> label, bool mark_guess) {
    std::string text(label.value_or(std::string_view(param.n)));
    if (mark_guess && param.guess) text += " ?";
    return text;
}

// For area "a" and param.o = 17 the key is "a:17"; option_buttons adds the button's index, as in
// "a:17:1".
std::string probe_key(std::string_view area_id, const params::Param& param) {
    return std::string(area_id) + ":" + std::to_string(param.o);
}

ControlScope::ControlScope(std::string_view area_id, const params::Param& param) {
    // The range form of PushID is used because a string_view need not end in a zero byte. The
    // destructor pops exactly these two levels, so early returns leave the ID stack balanced.
    ImGui::PushID(area_id.data(), area_id.data() + area_id.size());
    ImGui::PushID(int(param.o));
}

ControlScope::~ControlScope() {
    ImGui::PopID();
    ImGui::PopID();
}

// Opens a group that end_column must close, and end_column needs the returned start: by then the
// cursor has moved on.
ImVec2 begin_column() {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + column_top_space));
    return start;
}

void end_column(ImVec2 start, float width, float min_height) {
    // The box itself, so the group is at least width x min_height.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, min_height));
    ImGui::EndGroup();
}

// Tries the full size, then one point less, and only then shortens the text. The font that was
// measured last comes back through font, and the caller must draw with it for the width to hold.
// If not even one character fits beside the ellipsis, the ellipsis alone is returned.
std::string fitted_label(const Fonts& fonts, Face face, float size, const std::string& text, float room,
                         ImFont*& font) {
    auto width = [](ImFont* f, std::string_view t) {
        return f->CalcTextSizeA(f->FontSize * f->Scale, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
    };
    font = fonts.get(face, size);
    if (width(font, text) <= room) return text;
    font = fonts.get(face, size - 1.0f);
    std::string shown = text;
    if (width(font, shown) <= room) return shown;
    const std::string ellipsis = "\xE2\x80\xA6";
    while (!shown.empty() && width(font, shown + ellipsis) > room) {
        shown.pop_back();
        while (!shown.empty() && (uint8_t(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown + ellipsis;
}

std::vector<std::string> label_lines(const Fonts& fonts, Face face, float size, const std::string& text, float room,
                                     ImFont*& font) {
    auto width = [](ImFont* f, std::string_view t) {
        return f->CalcTextSizeA(f->FontSize * f->Scale, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
    };
    // One line is preferred to two, even at the cost of a point in size.
    for (float s : {size, size - 1.0f}) {
        font = fonts.get(face, s);
        if (width(font, text) <= room) return {text};
    }
    // Two lines: the longest head of whole words that fits, then the rest.
    for (float s : {size, size - 1.0f}) {
        font = fonts.get(face, s);
        // The search goes on after a fit, so the last space whose head fits wins. If "Filter Env"
        // fits, "Filter Env Depth" is cut at 10, giving "Filter Env" and "Depth".
        std::optional<size_t> cut;
        for (size_t space = text.find(' '); space != std::string::npos; space = text.find(' ', space + 1))
            if (width(font, std::string_view(text).substr(0, space)) <= room) cut = space;
        if (!cut) continue;
        std::string head = text.substr(0, *cut), rest = text.substr(*cut + 1);
        if (width(font, rest) <= room) return {head, rest};
        // At full size a rest that is too wide just moves on to the smaller size; here there is
        // none left, so the rest is shortened. Passing s + 1 makes fitted_label end at s, the size
        // the head was measured in, which is why its own font result can be dropped.
        if (s == size - 1.0f) {
            ImFont* unused = nullptr;
            return {head, fitted_label(fonts, face, s + 1.0f, rest, room, unused)};
        }
    }
    font = fonts.get(face, size - 1.0f);
    // Reached when no head of whole words fits, as with a single long word; fitted_label then sets
    // the font for the caller.
    return {fitted_label(fonts, face, size, text, room, font)};
}

void small_label(const EditorApp& app, std::string_view label) {
    text(app.fonts, Face::proportional, small_label_size, colour::muted, label);
}

}  // namespace controls

}  // namespace app
