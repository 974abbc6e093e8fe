// The top panel: maker row, the top bar (name, program box, program selection,
// Connect, Read, Save, Load, status) and the tab bar.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/controls/controls.hpp"
#include "app/panels.hpp"
#include "params/values.hpp"

namespace app {

namespace {

constexpr Rgb maker_colour{0xE9C24A};
constexpr Rgb app_name_colour{0xFF5C4D};
constexpr Rgb program_box_fill{0x1D1206};
constexpr Rgb program_box_outline{0x503A1A};
constexpr Rgb program_line_colour{0xC78A31};
constexpr Rgb read_button_fill{0xE9C24A};
constexpr Rgb read_button_text{0x1C1710};
constexpr Rgb compare_on_fill{0xE9C24A};
constexpr Rgb compare_on_text{0x1C1710};
constexpr float program_box_width = 250.0f;
constexpr float tab_width = 118.0f;
constexpr float tab_height = 32.0f;
constexpr const char* no_program_name = "------------";

Rgb status_colour(StatusKind kind) {
    switch (kind) {
        case StatusKind::success: return colour::success;
        case StatusKind::error: return colour::error;
        case StatusKind::plain: break;
    }
    return colour::muted;
}

std::string program_line(const EditorApp& app) {
    if (auto selected = setup_to_program(app.image())) {
        std::string line = program_label(selected->first, selected->second);
        if (const auto* tempo = params::find_param(*app.params, "progCommon", "Program Tempo")) {
            if (auto v = params::read_value(app.image(), "prog", *tempo)) {
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, " · %.2f BPM", *v / 100.0);
                line += buffer;
            }
        }
        if (app.sound.edited()) line += " · edited";
        return line;
    }
    return app.image().get("prog") ? "from file" : "not connected";
}

// The program name field of the program box: monospace would do too, but the
// box is the editor's headline, so it keeps the proportional face at 16.
void program_name_field(EditorApp& app) {
    const bool present = app.image().get("prog") != nullptr;
    std::string shown = no_program_name;
    if (present) shown = name_buffer(app, "prog").text;
    char text[13] = {};
    std::snprintf(text, sizeof text, "%s", shown.c_str());
    ImGui::PushFont(app.fonts.get(Face::monospace, 16.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour::amber.vec4());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, program_box_fill.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 1.0f));
    ImGui::BeginDisabled(!present || app.sound.comparing());
    ImGui::SetNextItemWidth(140.0f);
    bool changed = ImGui::InputText("##program_name", text, sizeof text);
    // What is typed while the field holds the keyboard is one undo step.
    if (ImGui::IsItemActivated()) app.sound.history().begin_hold();
    const bool focused = ImGui::IsItemActive();
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    app.probe("program_name");
    if (!present) return;
    NameBuffer& buffer = app.text_cache["prog"];
    buffer.editing = focused;
    if (changed) {
        // Each change goes to the unit at once; what is typed is one undo step.
        buffer.text = text;
        app.sound.history().next_from(model::Gesture::hold);
        app.sound.set_name("prog", buffer.text);
    }
}

void program_box(EditorApp& app) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + 12.0f, start.y + 5.0f));
    ImGui::BeginGroup();
    program_name_field(app);
    text(app.fonts, Face::proportional, 11.0f, program_line_colour, program_line(app));
    ImGui::EndGroup();
    float height = ImGui::GetItemRectSize().y + 10.0f;
    ImVec2 end(start.x + program_box_width + 24.0f, start.y + height);
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(start, end, program_box_fill.u32(), 8.0f);
    draw->AddRect(start, end, program_box_outline.u32(), 8.0f, 0, 1.0f);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, height));
    ImGui::PopStyleVar();
}

bool button(EditorApp& app, const char* label, const char* probe_key, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    app.probe(probe_key);
    return clicked;
}

void tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Undo, Redo and the Compare toggle (lit while comparing), as high as the
// tabs, at the right end of their row.
void history_buttons(EditorApp& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 2 * style.ItemSpacing.x;
    for (const char* label : {"Undo", "Redo", "Compare"})
        width += ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x;
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, std::max(0.0f, (tab_height - ImGui::GetFontSize()) / 2)));
    const bool comparing = app.sound.comparing();
    const auto undo_tip = undo_tooltip(app);
    if (button(app, "Undo", "undo", undo_tip && !comparing)) app.sound.undo();
    tooltip(undo_tip ? undo_tip->c_str() : "Nothing to undo");
    ImGui::SameLine();
    const auto redo_tip = redo_tooltip(app);
    if (button(app, "Redo", "redo", redo_tip && !comparing)) app.sound.redo();
    tooltip(redo_tip ? redo_tip->c_str() : "Nothing to redo");
    ImGui::SameLine();
    if (comparing) {
        ImGui::PushStyleColor(ImGuiCol_Button, compare_on_fill.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten(compare_on_fill, 0.2).vec4());
        ImGui::PushStyleColor(ImGuiCol_Text, compare_on_text.vec4());
    }
    const bool clicked = button(app, "Compare", "compare", comparing || app.sound.can_compare());
    if (comparing) ImGui::PopStyleColor(3);
    if (clicked) app.sound.set_compare(!comparing);
    tooltip(comparing ? "Back to your edits" : "Hear the sound as it was read, loaded or selected");
    ImGui::PopStyleVar();
}

void top_bar(EditorApp& app) {
    // The application's name.
    ImVec2 row = ImGui::GetCursorPos();
    float name_height = app.fonts.get(Face::proportional, 27.0f)->FontSize *
                        app.fonts.get(Face::proportional, 27.0f)->Scale;
    ImGui::SetCursorPosY(row.y + 6.0f);
    text(app.fonts, Face::proportional, 27.0f, app_name_colour, "Synthdesk");
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::SetCursorPosY(row.y + 6.0f + name_height - 16.0f);
    spaced_text(app.fonts, Face::proportional, 10.0f, colour::muted, "EDITOR", 2.0f);
    ImGui::SameLine(0.0f, 10.0f);
    ImGui::SetCursorPosY(row.y);
    program_box(app);
    ImGui::SameLine(0.0f, 8.0f);

    // Program selection, centred on the box.
    float controls_y = row.y + 9.0f;
    ImGui::SetCursorPosY(controls_y);
    if (button(app, "\xE2\x80\xB9", "prev")) app.sound.step(-1);
    tooltip("Previous program");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(92.0f);
    model::Sound& sound = app.sound;
    if (ImGui::BeginCombo("##bank", bank_info(sound.bank()).combo)) {
        for (unsigned b = 0; b < 8; ++b)
            if (ImGui::Selectable(bank_info(b).combo, b == sound.bank())) sound.choose(b, sound.program());
        ImGui::EndCombo();
    }
    app.probe("bank");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(52.0f);
    char number[4];
    std::snprintf(number, sizeof number, "%02u", sound.program() + 1);
    if (ImGui::BeginCombo("##prog", number)) {
        for (unsigned p = 0; p < 64; ++p) {
            char item[4];
            std::snprintf(item, sizeof item, "%02u", p + 1);
            if (ImGui::Selectable(item, p == sound.program())) sound.choose(sound.bank(), p);
        }
        ImGui::EndCombo();
    }
    app.probe("prog");
    ImGui::SameLine();
    if (button(app, "\xE2\x80\xBA", "next")) app.sound.step(+1);
    tooltip("Next program");
    ImGui::SameLine();
    if (button(app, "Select", "select", app.connected())) sound.select();
    tooltip("Select this program on the JD-Xi and read it");
    ImGui::SameLine(0.0f, 16.0f);
    if (!app.connected()) {
        if (button(app, "Connect", "connect")) sound.connect();
        ImGui::SameLine();
    }
    ImGui::PushStyleColor(ImGuiCol_Button, read_button_fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten(read_button_fill, 0.2).vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, mix(read_button_fill, Rgb{0}, 0.2).vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, read_button_text.vec4());
    bool read = button(app, "Read from JD-Xi", "read", app.connected());
    ImGui::PopStyleColor(4);
    // A click while a read runs is not queued behind it.
    if (read) sound.read();
    ImGui::SameLine();
    if (button(app, "Save .syx", "save", app.image().get("prog") != nullptr)) save_file(app);
    ImGui::SameLine();
    if (button(app, "Load .syx", "load")) load_file(app);

    // The status, right-aligned in the rest of the row.
    ImGui::SameLine();
    float width = text_width(app.fonts, Face::proportional, 12.5f, app.sound.status().text);
    float right = ImGui::GetWindowContentRegionMax().x;
    float x = std::max(ImGui::GetCursorPosX(), right - width);
    ImGui::SetCursorPosX(x);
    ImGui::SetCursorPosY(controls_y + 4.0f);
    text(app.fonts, Face::proportional, 12.5f, status_colour(app.sound.status().kind), app.sound.status().text);
    app.probe("status");
}

void tab_bar(EditorApp& app) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = app.fonts.get(Face::proportional, 11.5f);
    float font_px = font->FontSize * font->Scale;
    for (size_t i = 0; i < tab_count; ++i) {
        Tab tab = static_cast<Tab>(i);
        const TabInfo& info = tab_info(tab);
        if (i) ImGui::SameLine();
        ImGui::PushID(int(i));
        ImVec2 p = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("tab", ImVec2(tab_width, tab_height))) app.tab = tab;
        bool hovered = ImGui::IsItemHovered();
        app.probe(std::string("tab:") + info.stored);
        ImGui::PopID();
        bool selected = app.tab == tab;
        ImVec2 q(p.x + tab_width, p.y + tab_height);
        Rgb fill = selected ? mix(info.colour, colour::page_fill, 0.84) : hovered ? colour::hover_fill : colour::idle_fill;
        draw->AddRectFilled(p, q, fill.u32(), 9.0f);
        draw->AddRect(p, q, (selected ? info.colour : colour::outline).u32(), 9.0f, 0, 1.0f);
        draw->AddRectFilled(ImVec2(p.x + 12.0f, p.y + 13.0f), ImVec2(p.x + 32.0f, p.y + 19.0f),
                            (selected ? info.colour : colour::hover_fill).u32(), 3.0f);
        draw->AddText(font, font_px, ImVec2(p.x + 41.0f, p.y + (tab_height - font_px) / 2.0f),
                      (selected ? colour::text : colour::muted).u32(), info.label);
    }
    history_buttons(app);
}

}  // namespace

void draw_top_panel(EditorApp& app) {
    ImGui::PushFont(app.fonts.get(Face::proportional, 11.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, maker_colour.vec4());
    ImGui::TextUnformatted("Varnokle Studio");
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, 4.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour::muted.vec4());
    ImGui::TextUnformatted("Toolkit");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
    top_bar(app);
    ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    tab_bar(app);
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
}

}  // namespace app
