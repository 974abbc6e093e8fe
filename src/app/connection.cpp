/*
 * Turns the state of the MIDI link into words and a colour, and draws them with Dear ImGui. The
 * light gets its text, colour and tooltip from link_look, while the first-start panel reads the
 * link itself and words its steps for a missing MIDI system or a missing unit. Nothing is kept
 * between frames: link, port and image are read from the app's session on each call.
 */
#include "app/connection.hpp"

#include <imgui.h>

#include "app/edit_guard.hpp"
#include "app/editor_app.hpp"

namespace app {

namespace {
constexpr float light_radius = 4.0f;
constexpr float light_text_size = 11.0f;
constexpr float panel_width = 520.0f;
constexpr float panel_height = 186.0f;
}  // namespace

// An empty port falls back to "The JD-Xi", so silent reads "The JD-Xi does not answer". The
// looking, not_found and no_midi states ignore the port.
LinkLook link_look(model::Link link, const std::string& port) {
    const std::string unit = port.empty() ? "The JD-Xi" : port;
    switch (link) {
        case model::Link::looking:
            return {colour::muted, "Looking for the JD-Xi\u2026", "Synthdesk is looking for a JD-Xi on MIDI."};
        case model::Link::connected:
            return {colour::success, "Connected: " + unit, "Edits go to the JD-Xi as you make them."};
        case model::Link::silent:
            return {colour::amber, unit + " does not answer",
                    "Its ports are there but it answers nothing. Switch it off and on, then Read from JD-Xi."};
        case model::Link::not_found:
            return {colour::error, "No JD-Xi found",
                    "Connect the JD-Xi over USB and switch it on: Synthdesk finds it by itself."};
        case model::Link::no_midi:
            return {colour::error, "No MIDI system",
                    "Start the sound server (JACK or PipeWire): Synthdesk joins it by itself."};
        case model::Link::lost:
            return {colour::error, unit + " went away",
                    "Synthdesk looks for it every 2 seconds and reads it again when it is back."};
    }
    // Reached only by a value outside the cases above; without it the function could end with no
    // return value.
    return {colour::muted, "", ""};
}

void connection_light(EditorApp& app) {
    const LinkLook look = link_look(app.session.sound.link(), app.session.sound.port());
    ImFont* font = app.fonts.get(Face::proportional, light_text_size);
    const float px = font->FontSize * font->Scale;
    // Dot, gap and text: a text 100 wide gives 8 + 6 + 100 = 114. The 6 must match the SameLine
    // gap below, or the right edge shifts.
    const float width = light_radius * 2 + 6.0f + font->CalcTextSizeA(px, FLT_MAX, 0.0f, look.text.c_str()).x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    // The larger position wins, so on a crowded row the light follows the items already there
    // instead of covering them, even if it then passes the right edge.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + light_radius, at.y + px / 2 + 1.0f), light_radius,
                                                look.colour.u32(), 12);
    // The circle goes straight to the draw list and takes no room in the layout; this reserves its
    // 8 points so the text starts beside it.
    ImGui::Dummy(ImVec2(light_radius * 2, px));
    ImGui::SameLine(0.0f, 6.0f);
    text(app.fonts, Face::proportional, light_text_size, look.colour, look.text);
    app.probe("link");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", look.advice.c_str());
}

// Once the image holds a program, read or loaded, the controls stay even when the link is lost.
// While looking or silent the panel stays away too.
bool shows_first_start(const EditorApp& app) {
    const model::Link link = app.session.sound.link();
    return !app.session.image().get("prog") &&
           (link == model::Link::not_found || link == model::Link::no_midi || link == model::Link::lost);
}

void first_start_panel(EditorApp& app) {
    const bool no_midi = app.session.sound.link() == model::Link::no_midi;
    // Centres the panel: 920 available gives (920 - 520) / 2 = 200, and a page narrower than the
    // panel gives 0 rather than a negative shift.
    const float x = std::max(0.0f, (ImGui::GetContentRegionAvail().x - panel_width) / 2);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + x, ImGui::GetCursorPosY() + 40.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour::card_fill.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22.0f, 18.0f));
    // A child without a border ignores WindowPadding unless this flag is set.
    ImGui::BeginChild("##first_start", ImVec2(panel_width, panel_height),
                      false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    text(app.fonts, Face::proportional, 18.0f, colour::text, no_midi ? "No MIDI system" : "No JD-Xi found");
    ImGui::Spacing();
    const char* steps[] = {
        no_midi ? "1.  Start the sound server (JACK or PipeWire)." : "1.  Connect the JD-Xi to this computer with a USB cable.",
        no_midi ? "2.  Connect the JD-Xi over USB and switch it on." : "2.  Switch it on.",
        "3.  Synthdesk finds it within two seconds and reads its program, or press Connect.",
    };
    // 44 is the 22 padding on both sides, so lines wrap at the right padding.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + panel_width - 44.0f);
    for (const char* step : steps) text(app.fonts, Face::proportional, 13.0f, colour::text, step);
    ImGui::Spacing();
    text(app.fonts, Face::proportional, 13.0f, colour::muted,
         "No unit at hand? Load a .syx file to look at and edit a program; when the JD-Xi comes, "
         "you choose whether it takes your sound.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Connect")) app.session.sound.connect();
    app.probe("first_connect");
    ImGui::SameLine();
    if (ImGui::Button("Load .syx\u2026")) load_file(app);
    app.probe("first_load");
    // EndChild must run whatever BeginChild returned, and the pops match the two style variables
    // and one colour pushed above.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

}  // namespace app
