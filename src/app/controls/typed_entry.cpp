// The typed-entry window a double-click on a knob opens, and the reading of
// what was typed.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "params/values.hpp"

namespace app {

namespace {

constexpr float entry_field_width = 160.0f;
constexpr size_t entry_capacity = 64;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The digits, signs and points of a text read as one decimal number.
std::optional<double> parse_number(std::string_view s) {
    std::string kept;
    for (char c : s)
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') kept.push_back(c);
    std::string_view rest = kept;
    // One leading sign: "+" is taken here, "-" by the number reader.
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) return std::nullopt;
    }
    double x = 0.0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), x);
    if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

int32_t to_raw(double x) { return int32_t(std::clamp(x, double(INT32_MIN), double(INT32_MAX))); }

}  // namespace

std::optional<int32_t> typed_value(const params::Param& param, std::string_view typed) {
    const std::string_view s = trim(typed);
    if (param.t == "ch") {
        for (size_t k = 0; k < param.ch.size(); ++k)
            if (equal_ignoring_ascii_case(param.ch[k], s)) return param.lo + int32_t(k);
        return std::nullopt;
    }
    if (param.t == "note") {
        // A note's name, or a bare note number: other text with letters in it
        // names no note.
        if (auto note = params::note_number(s)) return note;
        if (std::any_of(s.begin(), s.end(), [](char c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; }))
            return std::nullopt;
    }
    std::optional<double> x = parse_number(s);
    if (!x) return std::nullopt;
    if (param.t == "pan") {
        const double centre = param.c.value_or(64);
        if (!s.empty() && (s.front() == 'L' || s.front() == 'l')) *x = -*x;
        return to_raw(centre + std::trunc(*x));
    }
    if (param.dlo && param.dhi) {
        const double raw =
            param.lo + (*x - *param.dlo) * (double(param.hi) - double(param.lo)) / (*param.dhi - *param.dlo);
        return to_raw(std::round(raw));
    }
    return to_raw(std::round(*x));
}

void commit_typed_entry(EditorApp& app, const TypedEntry& entry) {
    const params::Param& param = entry.param;
    const std::optional<int32_t> now = app.session.sound.value(entry.area_id, param);
    // The value's own text, or a text for the value it holds: nothing to send.
    if (now && trim(entry.text) == params::display_text(param, *now)) return;
    const std::optional<int32_t> raw = typed_value(param, entry.text);
    if (!raw || (now && std::clamp(*raw, param.lo, param.hi) == *now)) return;
    set_param(app, entry.area_id, param, *raw);
}

void typed_entry_window(EditorApp& app) {
    if (!app.typed_entry) return;
    // Taken out for the frame; put back unless committed or closed.
    TypedEntry entry = std::move(*app.typed_entry);
    app.typed_entry.reset();
    const params::Param& param = entry.param;

    bool open = true;
    bool commit = false;
    const std::string title = param.n + "###typed_entry";
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(title.c_str(), &open, flags)) {
        const std::string range = params::display_text(param, param.lo) + " \u2026 " +
                                  params::display_text(param, param.hi);
        text(app.fonts, Face::proportional, text_size::body, colour::muted, range);
        char buffer[entry_capacity] = {};
        std::snprintf(buffer, sizeof buffer, "%s", entry.text.c_str());
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // The field holds the keyboard: asked again whenever it lost it.
        if (ImGui::GetActiveID() != window->GetID("##typed")) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(entry_field_width);
        ImGui::InputText("##typed", buffer, sizeof buffer, ImGuiInputTextFlags_AutoSelectAll);
        app.probe("typed_entry");
        entry.text = buffer;
        const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
        if (ImGui::IsItemDeactivated() && enter) commit = true;
        ImGui::SameLine();
        if (ImGui::Button("Set")) commit = true;
        app.probe("typed_set");
    }
    ImGui::End();

    if (commit) {
        commit_typed_entry(app, entry);
        return;
    }
    // A newer entry opened this frame wins over the one shown.
    if (open && !app.typed_entry) app.typed_entry = std::move(entry);
}

}  // namespace app
