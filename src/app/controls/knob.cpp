// The knob: a 68 x 92 box with a dial, its label and its value text, changed
// by dragging, the wheel, or a typed value after a double-click.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "params/values.hpp"

namespace app {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double sweep_start = 0.75 * pi;
constexpr double sweep = 1.5 * pi;

constexpr Rgb knob_body{0x2F2823};
constexpr Rgb knob_track{0x363026};
constexpr Rgb knob_cap{0x463C34};
constexpr Rgb knob_pointer{0xF1EAD9};
constexpr Rgb knob_label{0xF1EAD9};
constexpr Rgb knob_value{0xA89C86};

constexpr float centre_dy = 27.0f;
constexpr float body_radius = 20.0f;
constexpr float arc_radius = 22.5f;
constexpr float arc_stroke = 4.0f;  // whole pixels: the backend draws such lines from its texture, with a third of the vertices
// Points along an arc: at 8 per radian a chord strays 0.05 px from the
// circle, less than the eye sees; more only adds vertices, and a page draws
// dozens of knobs (the first frame on a software renderer feels each one).
constexpr double arc_points_per_radian = 8.0;
constexpr int track_points = 38;  // the whole sweep, 1.5 pi radians
constexpr float cap_radius = 14.0f;
constexpr float pointer_length = 11.0f;
constexpr float pointer_stroke = 2.4f;
constexpr double hover_brighten = 0.25;
constexpr float label_size = 11.0f;
constexpr float label_top = 52.0f;
constexpr float value_size = 11.0f;  // values stay readable at a glance
constexpr float value_top = 67.0f;
constexpr float value_wrap = 66.0f;
constexpr double drag_points = 180.0;
constexpr double fine_drag_points = 600.0;
// The accumulator counts in 1/1800 of a raw step, a multiple of both drag
// lengths, so whole-point drags add up exactly and halves round as they should.
constexpr double acc_units = 1800.0;

constexpr const char* tooltip_help = "\nDrag or scroll to change (Shift: fine). Double-click to type.";
constexpr const char* guess_note = "\nName inferred from the presets, not from Roland's documentation.";

double angle_of(const params::Param& param, double v) {
    double span = std::max(double(param.hi) - double(param.lo), 1.0);
    return sweep_start + std::clamp((v - param.lo) / span, 0.0, 1.0) * sweep;
}

double zero_angle(const params::Param& param) {
    auto unclamped = [&](double v) {
        double span = std::max(double(param.hi) - double(param.lo), 1.0);
        return sweep_start + (v - param.lo) / span * sweep;
    };
    if (param.t == "pan") return unclamped(param.c.value_or(64));
    if (param.dlo && param.dhi && *param.dlo < 0 && 0 < *param.dhi) {
        double raw = param.lo + (0 - *param.dlo) * (double(param.hi) - param.lo) / (*param.dhi - *param.dlo);
        return unclamped(raw);
    }
    return sweep_start;
}

// `points` evenly spaced points from angle `from` to `to`, stroked. Each point
// is the previous one turned by the step (two cosines and sines per arc rather
// than per point: knobs are drawn by the hundred every frame).
void polyline_arc(ImDrawList* draw, ImVec2 centre, float radius, double from, double to, int points, ImU32 colour,
                  float stroke) {
    const double step = (to - from) / (points - 1);
    const double turn_cos = std::cos(step), turn_sin = std::sin(step);
    double x = std::cos(from), y = std::sin(from);
    for (int i = 0; i < points; ++i) {
        draw->PathLineTo(ImVec2(centre.x + radius * float(x), centre.y + radius * float(y)));
        const double nx = x * turn_cos - y * turn_sin;
        y = x * turn_sin + y * turn_cos;
        x = nx;
    }
    draw->PathStroke(colour, 0, stroke);
}

// Text centred on `centre_x`, broken into lines no wider than `wrap`.
void centred_text(ImDrawList* draw, ImFont* font, float centre_x, float top, ImU32 colour, std::string_view s,
                  float wrap) {
    float px = font->FontSize * font->Scale;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    float y = top;
    while (p < end) {
        const char* line_end = wrap > 0 ? font->CalcWordWrapPositionA(font->Scale, p, end, wrap) : end;
        if (line_end == p) line_end = p + 1;  // a glyph wider than the wrap still advances
        float w = font->CalcTextSizeA(px, FLT_MAX, 0.0f, p, line_end).x;
        draw->AddText(font, px, ImVec2(centre_x - w / 2, y), colour, p, line_end);
        y += px;
        p = line_end;
        while (p < end && (*p == ' ' || *p == '\n')) ++p;
    }
}

// Half away from zero, kept inside the 32-bit range.
int32_t round_raw(double x) {
    return int32_t(std::clamp(std::round(x), double(INT32_MIN), double(INT32_MAX)));
}

// The drag accumulator needs a double's precision; it lives in the pointer slot
// of the window's storage.
static_assert(sizeof(void*) >= sizeof(double));

double load_acc(const ImGuiStorage* storage, ImGuiID key) {
    void* slot = storage->GetVoidPtr(key);
    double acc = 0.0;
    std::memcpy(&acc, &slot, sizeof acc);
    return acc;
}

void store_acc(ImGuiStorage* storage, ImGuiID key, double acc) {
    void* slot = nullptr;
    std::memcpy(&slot, &acc, sizeof acc);
    storage->SetVoidPtr(key, slot);
}

}  // namespace

KnobGeometry knob_geometry(const params::Param& param, std::optional<int32_t> value) {
    KnobGeometry g;
    g.zero_angle = zero_angle(param);
    if (!value) return g;
    g.value_angle = angle_of(param, *value);
    double diff = std::abs(*g.value_angle - g.zero_angle);
    if (diff > 0.01) g.arc_points = std::max(int(std::ceil(diff * arc_points_per_radian)), 2);
    return g;
}

std::string knob_tooltip(const params::Param& param, std::optional<int32_t> value) {
    return param.n + ": " + params::display_text(param, value) + "\nFrom " + params::display_text(param, param.lo) +
           " to " + params::display_text(param, param.hi) + (param.guess ? guess_note : "") + tooltip_help;
}

bool knob(EditorApp& app, std::string_view area_id, const params::Param& param, Rgb accent, std::string_view label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiIO& io = ImGui::GetIO();
    controls::ControlScope scope(area_id, param);
    const ImGuiID id = window->GetID("knob");
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + controls::box_width, pos.y + controls::box_height));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) return false;

    const std::optional<int32_t> value = app.session.sound.value(area_id, param);
    bool hovered = false;
    bool held = false;
    bool changed = false;
    if (value) {
        const int32_t v = *value;
        bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID acc_key = ImHashStr("acc", 0, id);
        // 1. Drag started.
        if (pressed) {
            app.wheel.clicked(id, ImGui::GetTime());
            store_acc(storage, acc_key, v * acc_units);
            app.session.sound.history().begin_hold();  // press to release: one undo step
        }
        // 2. Dragged. The pointer's travel in the frame of the press brought it
        // onto the knob (a touch screen or tablet jumps there): not a drag.
        if (held && !pressed) {
            const double pixels = io.KeyShift ? fine_drag_points : drag_points;
            double acc = load_acc(storage, acc_key);
            acc -= double(io.MouseDelta.y) * (double(param.hi) - double(param.lo)) * (acc_units / pixels);
            store_acc(storage, acc_key, acc);
            int32_t n = round_raw(acc / acc_units);
            if (n != v) {
                app.session.sound.history().next_from(model::Gesture::hold);
                set_param(app, area_id, param, n);
                changed = true;
            }
        }
        // 3. Wheel: every whole notch of the frame; a trackpad's fractions add
        // up until they make one. At an end the knob sends nothing more. Only
        // a gesture that began on this knob (or right after a click on it)
        // turns it; one that began on the page scrolls past it.
        const ImGuiID wheel_key = ImHashStr("wheel", 0, id);
        const bool holds = hovered && app.wheel.holds(id, ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id);
        if (holds) ImGui::SetItemUsingMouseWheel();  // the page does not scroll under it
        if (holds && io.MouseWheel != 0.0f) {
            app.wheel.take(id);
            const float wheel = storage->GetFloat(wheel_key) + io.MouseWheel;
            const float notches = std::trunc(wheel);
            storage->SetFloat(wheel_key, wheel - notches);
            const double step = io.KeyShift ? 1 : std::max<int64_t>(1, (int64_t(param.hi) - param.lo) / 100);
            const int32_t n = int32_t(std::clamp(v + double(notches) * step, double(param.lo), double(param.hi)));
            if (n != v) {
                app.session.sound.history().next_from(model::Gesture::wheel);
                set_param(app, area_id, param, n);
                changed = true;
            }
        } else if (!hovered && storage->GetFloat(wheel_key) != 0.0f) {
            storage->SetFloat(wheel_key, 0.0f);  // a fraction left over ends with the pointer's stay
        }
        // 4. Double-click.
        if (hovered && io.MouseDoubleClicked[0])
            app.typed_entry = TypedEntry{param, std::string(area_id), params::display_text(param, v)};
        if (changed) ImGui::MarkItemEdited(id);
    } else {
        hovered = ImGui::ItemHoverable(bb, id);
    }
    app.probe(controls::probe_key(area_id, param));

    // Drawn from the value read at the start of the frame: an edit shows next frame.
    ImDrawList* draw = window->DrawList;
    const ImVec2 centre(pos.x + controls::box_width / 2, pos.y + centre_dy);
    draw->AddCircleFilled(centre, body_radius, knob_body.u32());
    polyline_arc(draw, centre, arc_radius, sweep_start, sweep_start + sweep, track_points, knob_track.u32(),
                 arc_stroke);
    const KnobGeometry geometry = knob_geometry(param, value);
    if (geometry.arc_points > 0) {
        Rgb arc = (hovered || held) ? brighten(accent, hover_brighten) : accent;
        polyline_arc(draw, centre, arc_radius, geometry.zero_angle, *geometry.value_angle, geometry.arc_points,
                     arc.u32(), arc_stroke);
    }
    draw->AddCircleFilled(centre, cap_radius, knob_cap.u32());
    if (geometry.value_angle) {
        double a = *geometry.value_angle;
        draw->AddLine(centre,
                      ImVec2(centre.x + pointer_length * float(std::cos(a)),
                             centre.y + pointer_length * float(std::sin(a))),
                      knob_pointer.u32(), pointer_stroke);
    }
    const std::string shown_label = controls::label_of(param, label, true);
    // A label wider than the box would run into the neighbours' labels.
    // Two lines before a cut: controls whose names differ at the end stay
    // apart ("Pitch Env Decay", "Pitch Env Depth").
    ImFont* label_font = nullptr;
    const auto lines =
        controls::label_lines(app.fonts, Face::monospace, label_size, shown_label, controls::box_width, label_font);
    const float line_px = label_font->FontSize * label_font->Scale;
    for (size_t k = 0; k < lines.size(); ++k)
        centred_text(draw, label_font, centre.x, pos.y + label_top + float(k) * line_px, knob_label.u32(), lines[k],
                     0.0f);
    const std::string value_text = params::display_text(param, value);
    centred_text(draw, app.fonts.get(Face::proportional, value_size), centre.x,
                 pos.y + value_top + float(lines.size() - 1) * line_px, knob_value.u32(), value_text, value_wrap);

    if (hovered) {
        ImGui::SetTooltip("%s", knob_tooltip(param, value).c_str());
    }
    return changed;
}

}  // namespace app
