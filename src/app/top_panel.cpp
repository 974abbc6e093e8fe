// The top panel: maker row, the top bar (name, program box, program selection,
// Connect, Read, Save, Load, status) and the tab bar.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "app/edit_guard.hpp"
#include "app/history_keys.hpp"
#include "app/library_view.hpp"
#include "app/explore_view.hpp"
#include "app/controls/controls.hpp"
#include "app/computer_keys.hpp"
#include "app/connection.hpp"
#include "app/pages/page_logic.hpp"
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
constexpr float bank_combo_width = 92.0f;
constexpr float program_combo_width = 52.0f;
constexpr float file_buttons_gap = 16.0f;
constexpr float status_size = 12.5f;
constexpr float tab_width = 118.0f;
constexpr float tab_min_width = 100.0f;
constexpr float tab_height = 32.0f;
constexpr const char* no_program_name = "------------";
constexpr const char* prev_label = "\xE2\x80\xB9";
constexpr const char* next_label = "\xE2\x80\xBA";
constexpr const char* select_label = "Select";
constexpr const char* connect_label = "Connect";
constexpr const char* read_label = "Read from JD-Xi";
constexpr const char* save_label = "Save .syx";
constexpr const char* load_label = "Load .syx";

Rgb status_colour(StatusKind kind) {
    switch (kind) {
        case StatusKind::success: return colour::success;
        case StatusKind::error: return colour::error;
        case StatusKind::plain: break;
    }
    return colour::muted;
}

std::string program_line(const EditorApp& app) {
    if (auto selected = setup_to_program(app.session.image())) {
        // A sound kept from the library plays in the slot's temporary
        // program: the slot's own stays as it was (the tooltip says more).
        std::string line = app.session.sound.origin().empty() ? program_label(selected->first, selected->second)
                                                              : "library · on " + program_label(selected->first, selected->second);
        if (const auto* tempo = params::find_param(*app.session.params, "progCommon", "Program Tempo")) {
            if (auto v = params::read_value(app.session.image(), "prog", *tempo)) {
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, " · %.2f BPM", *v / 100.0);
                line += buffer;
            }
        }
        if (app.session.sound.edited()) line += " · edited";
        return line;
    }
    return app.session.image().get("prog") ? "from file" : "not connected";
}

// The program name field of the program box: monospace would do too, but the
// box is the editor's headline, so it keeps the proportional face at 16.
void program_name_field(EditorApp& app) {
    const bool present = app.session.image().get("prog") != nullptr;
    std::string shown = no_program_name;
    if (present) shown = name_buffer(app, "prog").text;
    char text[13] = {};
    std::snprintf(text, sizeof text, "%s", shown.c_str());
    ImGui::PushFont(app.fonts.get(Face::monospace, 16.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour::amber.vec4());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, program_box_fill.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 1.0f));
    ImGui::BeginDisabled(!present || app.session.sound.comparing());
    ImGui::SetNextItemWidth(140.0f);
    bool changed = ImGui::InputText("##program_name", text, sizeof text);
    // What is typed while the field holds the keyboard is one undo step.
    if (ImGui::IsItemActivated()) app.session.sound.history().begin_hold();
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
        app.session.sound.history().next_from(model::Gesture::hold);
        app.session.sound.set_name("prog", buffer.text);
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
    if (const std::string origin = app.session.sound.origin(); !origin.empty() && ImGui::IsItemHovered()) {
        const auto slot = setup_to_program(app.session.image());
        const std::string label = slot ? program_label(slot->first, slot->second) : std::string("the slot");
        ImGui::SetTooltip("%s", (origin + ". The JD-Xi's temporary program on " + label + " holds it; " + label +
                                 "'s stored program is unchanged until you press WRITE on the unit.")
                                    .c_str());
    }
    app.probe("program_line");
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

// The width of buttons with these labels side by side, plus `others` (items
// of known widths in the same row, each with its spacing).
float row_width(std::initializer_list<const char*> labels, std::initializer_list<float> others = {}) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0.0f;
    for (const char* label : labels) width += ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x;
    for (float other : others) width += other;
    return width + style.ItemSpacing.x * float(labels.size() + others.size() - 1);
}

// Undo, Redo and the Compare toggle (lit while comparing), as high as the
// tabs, at the right end of their row; on a row of their own below the tabs
// when the window is too narrow for both.
// What the keys do, in a popup under the "?" button.
void shortcuts_popup(EditorApp& app) {
    if (!ImGui::BeginPopup("##shortcuts")) return;
    text(app.fonts, Face::proportional, 13.0f, colour::text, "Shortcuts");
    app.probe("shortcuts:panel");
    if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingFixedFit)) {
        for (const Shortcut& s : shortcuts) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            text(app.fonts, Face::monospace, 12.0f, colour::gold, s.keys);
            ImGui::TableNextColumn();
            text(app.fonts, Face::proportional, 12.0f, colour::text, s.does);
        }
        ImGui::EndTable();
    }
    text(app.fonts, Face::proportional, 11.5f, colour::faint,
         "The letters play while no text field has the keyboard; they are printed on the keys then.");
    ImGui::EndPopup();
}

// Undo's or Redo's tooltip: the step, and while another sound shows (an
// audition, Compare) when it can act.
std::string history_tip(const EditorApp& app, const std::optional<std::string>& step, const char* none) {
    if (!step) return none;
    const auto& sound = app.session.sound;
    if (sound.auditioning()) return *step + " (once your sound plays again)";
    if (sound.comparing()) return *step + " (once Compare is off)";
    return *step;
}

void history_buttons(EditorApp& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = row_width({"Undo", "Redo", "Compare", "Explore", "?"});
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() + width > right) ImGui::NewLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, std::max(0.0f, (tab_height - ImGui::GetFontSize()) / 2)));
    const bool comparing = app.session.sound.comparing();
    const auto undo_tip = undo_tooltip(app);
    if (button(app, "Undo", "undo", app.session.sound.can_undo())) app.session.sound.undo();
    tooltip(history_tip(app, undo_tip, "Nothing to undo").c_str());
    ImGui::SameLine();
    const auto redo_tip = redo_tooltip(app);
    if (button(app, "Redo", "redo", app.session.sound.can_redo())) app.session.sound.redo();
    tooltip(history_tip(app, redo_tip, "Nothing to redo").c_str());
    ImGui::SameLine();
    if (comparing) {
        ImGui::PushStyleColor(ImGuiCol_Button, compare_on_fill.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten(compare_on_fill, 0.2).vec4());
        ImGui::PushStyleColor(ImGuiCol_Text, compare_on_text.vec4());
    }
    const bool clicked =
        button(app, "Compare", "compare", comparing || (app.session.sound.can_compare() && !app.session.sound.auditioning()));
    if (comparing) ImGui::PopStyleColor(3);
    if (clicked) app.session.sound.set_compare(!comparing);
    tooltip(comparing ? "Back to your edits" : "Hear the sound as it was read, loaded or selected");
    ImGui::SameLine();
    const bool exploring = app.explore.open;
    if (exploring) {
        ImGui::PushStyleColor(ImGuiCol_Button, compare_on_fill.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten(compare_on_fill, 0.2).vec4());
        ImGui::PushStyleColor(ImGuiCol_Text, compare_on_text.vec4());
    }
    const bool explore_clicked = button(app, "Explore", "explore", !comparing);
    if (exploring) ImGui::PopStyleColor(3);
    if (explore_clicked) exploring ? close_explore(app) : open_explore(app);
    tooltip(exploring ? "Close the Explore panel: your sound plays again"
                      : "Variations to breed, a blend of two sounds, randomizing within limits");
    ImGui::SameLine();
    if (button(app, "?", "shortcuts", true)) ImGui::OpenPopup("##shortcuts");
    tooltip("Keyboard shortcuts");
    ImGui::PopStyleVar();
    shortcuts_popup(app);
}

// Previous, bank, number, next and Select. The menus choose; the box above
// shows what the unit holds. A choice the unit does not hold yet is drawn as
// pending (amber frames, Select lit) until Select carries it out.
void program_selection(EditorApp& app) {
    const auto held = setup_to_program(app.session.image());
    const bool pending = held && (held->first != app.session.sound.bank() || held->second != app.session.sound.program());
    const std::string pending_tip =
        pending ? program_label(app.session.sound.bank(), app.session.sound.program()) + " chosen; the JD-Xi holds " +
                      program_label(held->first, held->second) + ". Select loads it."
                : std::string();

    if (button(app, prev_label, "prev")) replace_sound(app, StepProgram{-1});
    tooltip("Previous program");
    ImGui::SameLine();
    if (pending) ImGui::PushStyleColor(ImGuiCol_Border, colour::amber.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, pending ? 1.0f : ImGui::GetStyle().FrameBorderSize);
    ImGui::SetNextItemWidth(bank_combo_width);
    if (ImGui::BeginCombo("##bank", bank_info(app.session.sound.bank()).combo)) {
        for (unsigned b = 0; b < 8; ++b)
            if (ImGui::Selectable(bank_info(b).combo, b == app.session.sound.bank())) app.session.sound.choose(b, app.session.sound.program());
        ImGui::EndCombo();
    }
    if (pending) tooltip(pending_tip.c_str());
    app.probe("bank");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(program_combo_width);
    char number[4];
    std::snprintf(number, sizeof number, "%02u", app.session.sound.program() + 1);
    if (ImGui::BeginCombo("##prog", number)) {
        for (unsigned p = 0; p < 64; ++p) {
            char item[4];
            std::snprintf(item, sizeof item, "%02u", p + 1);
            if (ImGui::Selectable(item, p == app.session.sound.program())) app.session.sound.choose(app.session.sound.bank(), p);
        }
        ImGui::EndCombo();
    }
    if (pending) tooltip(pending_tip.c_str());
    app.probe("prog");
    ImGui::PopStyleVar();
    if (pending) ImGui::PopStyleColor();
    ImGui::SameLine();
    if (button(app, next_label, "next")) replace_sound(app, StepProgram{+1});
    tooltip("Next program");
    ImGui::SameLine();
    if (pending) {
        ImGui::PushStyleColor(ImGuiCol_Button, colour::amber.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten(colour::amber, 0.2).vec4());
        ImGui::PushStyleColor(ImGuiCol_Text, colour::dark_text.vec4());
    }
    if (button(app, select_label, "select", app.session.connected())) replace_sound(app, SelectProgram{});
    if (pending) ImGui::PopStyleColor(3);
    tooltip(pending ? pending_tip.c_str() : "Select this program on the JD-Xi and read it");
}

// Connect (while not connected), Read, Save and Load.
void file_buttons(EditorApp& app) {
    if (!app.session.connected()) {
        if (button(app, connect_label, "connect")) app.session.sound.connect();
        ImGui::SameLine();
    }
    ImGui::PushStyleColor(ImGuiCol_Button, read_button_fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, brighten(read_button_fill, 0.2).vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, mix(read_button_fill, Rgb{0}, 0.2).vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, read_button_text.vec4());
    bool read = button(app, read_label, "read", app.session.connected());
    ImGui::PopStyleColor(4);
    // A click while a read runs is not queued behind it.
    if (read) app.session.sound.read();
    ImGui::SameLine();
    if (button(app, save_label, "save", app.session.image().get("prog") != nullptr)) save_file(app);
    tooltip("Save the sound as a .syx file. Edits live in the JD-Xi's temporary program: "
            "press WRITE on the unit to keep them there too.");
    ImGui::SameLine();
    if (button(app, load_label, "load")) load_file(app);
}

float file_buttons_width(const EditorApp& app) {
    return app.session.connected() ? row_width({read_label, save_label, load_label})
                         : row_width({connect_label, read_label, save_label, load_label});
}

// The status as the bar shows it: while a backup reads the unit, its progress,
// unless something failed or was refused (that is said instead).
model::StatusLine shown_status(const EditorApp& app) {
    const auto& status = app.session.sound.status();
    if (app.session.backup.running() && status.kind != StatusKind::error && status.text != backup_holds_text)
        return {StatusKind::plain, backup_progress_text(app)};
    return status;
}

// The status text in its colour, wrapped at `wrap` (a window x, or no_wrap).
constexpr float no_wrap = -1.0f;
void status_text(EditorApp& app, float wrap) {
    ImGui::PushTextWrapPos(wrap);
    const auto status = shown_status(app);
    text(app.fonts, Face::proportional, status_size, status_colour(status.kind), status.text);
    ImGui::PopTextWrapPos();
    app.probe("status");
}

void top_bar(EditorApp& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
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

    // Program selection, centred on the box, then the file buttons beside it,
    // or below it when the window is too narrow for one row.
    const float left = ImGui::GetCursorPosX();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float selection_width =
        row_width({prev_label, next_label, select_label}, {bank_combo_width, program_combo_width});
    const bool one_row = left + selection_width + file_buttons_gap + file_buttons_width(app) <= right;
    const float controls_y = one_row ? row.y + 9.0f : row.y;
    ImGui::SetCursorPosY(controls_y);
    program_selection(app);
    float rows_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    if (one_row) {
        ImGui::SameLine(0.0f, file_buttons_gap);
    } else {
        ImGui::SetCursorPos(ImVec2(left, controls_y + ImGui::GetFrameHeight() + style.ItemSpacing.y));
    }
    file_buttons(app);
    rows_end = std::max(rows_end, ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x);
    const ImVec2 below_bar = ImGui::GetCursorPos();

    // The status, centred on the first row of buttons: right-aligned in the
    // rest of the row when it fits there, wrapped beside the buttons when it
    // fits in the bar's height (the bar keeps its height), else on a line of
    // its own below the bar, wrapped at the window's width.
    ImFont* font = app.fonts.get(Face::proportional, status_size);
    const float px = font->FontSize * font->Scale;
    const float status_top = controls_y + (ImGui::GetFrameHeight() - px) / 2.0f;
    const float room = right - rows_end - style.ItemSpacing.x;
    const std::string status = shown_status(app).text;
    const float one_line = font->CalcTextSizeA(px, FLT_MAX, 0.0f, status.c_str()).x;
    const float bar_bottom = below_bar.y - style.ItemSpacing.y;
    const bool fits_beside =
        one_line <= room ||
        (room > 0.0f && font->CalcTextSizeA(px, FLT_MAX, room, status.c_str()).y <= bar_bottom - status_top);
    const float wrap = one_line <= (fits_beside ? room : right - row.x) ? no_wrap : right;
    if (fits_beside) {
        ImGui::SetCursorPos(ImVec2(right - std::min(one_line, room), status_top));
        status_text(app, wrap);
        ImGui::SetCursorPos(below_bar);
    } else {
        ImGui::SetCursorPos(ImVec2(std::max(row.x, right - one_line), below_bar.y));
        status_text(app, wrap);
    }
}

void tab_bar(EditorApp& app) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = app.fonts.get(Face::proportional, 11.5f);
    float font_px = font->FontSize * font->Scale;
    // Narrower tabs when the window is too narrow for all of them at full width.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float width = std::clamp((ImGui::GetContentRegionAvail().x - spacing * float(tab_count - 1)) / float(tab_count),
                                   tab_min_width, tab_width);
    for (size_t i = 0; i < tab_count; ++i) {
        Tab tab = static_cast<Tab>(i);
        const TabInfo& info = tab_info(tab);
        if (i) ImGui::SameLine();
        ImGui::PushID(int(i));
        ImVec2 p = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("tab", ImVec2(width, tab_height))) app.tab = tab;
        bool hovered = ImGui::IsItemHovered();
        app.probe(std::string("tab:") + info.stored);
        ImGui::PopID();
        bool selected = app.tab == tab;
        ImVec2 q(p.x + width, p.y + tab_height);
        Rgb fill = selected ? mix(info.colour, colour::page_fill, 0.84) : hovered ? colour::hover_fill : colour::idle_fill;
        draw->AddRectFilled(p, q, fill.u32(), 9.0f);
        draw->AddRect(p, q, (selected ? info.colour : colour::outline).u32(), 9.0f, 0, 1.0f);
        // A part's page: the light says whether the part plays (lit), is
        // muted (outlined) or switched off (dark); the others light when chosen.
        const ImVec2 light_min(p.x + 12.0f, p.y + 13.0f), light_max(p.x + 32.0f, p.y + 19.0f);
        const auto part = tab_part(tab);
        const PartState state = part ? part_state(*app.session.params, app.session.image(), *part) : PartState::unknown;
        switch (state) {
            case PartState::unknown:
                draw->AddRectFilled(light_min, light_max, (selected ? info.colour : colour::hover_fill).u32(), 3.0f);
                break;
            case PartState::on:
                draw->AddRectFilled(light_min, light_max,
                                    (selected ? info.colour : mix(info.colour, colour::idle_fill, 0.35)).u32(), 3.0f);
                break;
            case PartState::muted:
                draw->AddRectFilled(light_min, light_max, colour::hover_fill.u32(), 3.0f);
                draw->AddRect(light_min, light_max, info.colour.u32(), 3.0f, 0, 1.5f);
                break;
            case PartState::off:
                draw->AddRectFilled(light_min, light_max, colour::hover_fill.u32(), 3.0f);
                break;
        }
        if (hovered && state != PartState::unknown)
            ImGui::SetTooltip("%s", part_state_text(part_info(*part).label, state).c_str());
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
    connection_light(app);
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
    top_bar(app);
    ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    tab_bar(app);
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
}

}  // namespace app
