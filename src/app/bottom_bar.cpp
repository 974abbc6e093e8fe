// The bottom bar: one row of live-playing and listening controls. The part
// that the keyboard and MIDI thru address, the thru input with its activity
// light, the octave, the on-screen keyboard, the audio monitor's controls, a
// scope of the unit's audio and a stereo peak meter.
#include "app/bottom_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/computer_keys.hpp"
#include "session/notes.hpp"
#include "app/panels.hpp"
#include "midi/thru.hpp"

namespace app {

namespace {

// Semitones above C for the seven white keys of an octave; keyboard_keys adds 12 for each further
// octave.
constexpr int white_steps[7] = {0, 2, 4, 5, 7, 9, 11};
// Runs in step with black_offsets. An entry is the number of white keys to the left of the
// boundary on which the black key is centred, and black_offsets gives its semitones above the
// lowest C. Entry 5, for example, is centred after eight white keys and lies 13 semitones up, the
// C sharp of the second octave. Both must keep the same order and length.
constexpr int black_positions[black_key_count] = {1, 2, 4, 5, 6, 8, 9, 11, 12, 13};
constexpr int black_offsets[black_key_count] = {1, 3, 6, 8, 10, 13, 15, 18, 20, 22};
constexpr float black_key_height = 40.0f;
// A fraction of one white key's width, so black keys scale with the keyboard and are 0.64 of a
// white key wide.
constexpr float black_key_half_width = 0.32f;
constexpr float keyboard_min_width = 300.0f;
constexpr float keyboard_max_width = 760.0f;
constexpr float keyboard_reserved = 360.0f;

constexpr Rgb part_idle_text{0xA89C86};
constexpr Rgb part_idle_outline{0x3E372C};
constexpr Rgb octave_label{0xA89C86};
constexpr Rgb absent_port{0x786E5F};
constexpr Rgb light_off{0x3E372C};
constexpr Rgb light_closed{0xFF7869};
constexpr Rgb light_active{0xFF5C4D};
constexpr Rgb light_idle{0xA89C86};
constexpr auto light_active_for = std::chrono::milliseconds(120);
// Half of light_active_for, so the light is redrawn soon after its active time runs out even when
// no other input causes a frame.
constexpr int light_frame_ms = 60;
constexpr float light_size = 10.0f;
constexpr float light_radius = 4.0f;
constexpr float thru_menu_width = 118.0f;

constexpr Rgb white_key{0xECE6DC};
constexpr Rgb white_key_held{0xFF5C4D};
constexpr Rgb black_key{0x181412};
constexpr Rgb black_key_held{0xE8382C};
constexpr float white_key_rounding = 4.0f;
constexpr Rgb key_letter_on_white{0x6E6456};
constexpr Rgb key_letter_on_black{0xA89C86};
constexpr float key_letter_size = 10.0f;
constexpr float black_key_rounding = 3.0f;

constexpr float output_menu_width = 170.0f;
constexpr float volume_width = 96.0f;
constexpr Rgb audio_error_text{0xFF7869};
constexpr Rgb audio_note_text{0x786E5F};
constexpr const char* opening_text = "Opening audio…";

constexpr float scope_width = 150.0f;
constexpr float scope_height = 60.0f;
constexpr Rgb scope_fill{0x1D1206};
constexpr Rgb scope_line{0xFFB23F};
constexpr float scope_rounding = 6.0f;
constexpr float scope_line_width = 1.2f;
// One sample in four becomes a point of the line, which keeps the polyline short.
constexpr size_t scope_stride = 4;

constexpr float meter_width = 16.0f;
constexpr float meter_height = 60.0f;
constexpr float meter_bar_width = 6.0f;
constexpr float meter_right_bar = 8.0f;
constexpr Rgb meter_back{0x2E2820};
constexpr Rgb meter_loud{0xFF5C4D};
constexpr Rgb meter_high{0xE9C24A};
constexpr Rgb meter_normal{0x78D696};
constexpr float meter_rounding = 2.0f;
// Applied once per drawn frame, not per unit of time: a level of 1.0 with no new peak goes to
// 0.86, 0.74, then 0.64.
constexpr float meter_decay_factor = 0.86f;
constexpr float meter_floor_db = -48.0f;

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A rectangle recorded under `key` for an item whose own rect is not the last
// item's (a menu while its list is open).
void probe_rect(EditorApp& app, const std::string& key, ImVec2 min, ImVec2 max) {
    if (app.probing) app.probes[key] = {min.x, min.y, max.x, max.y};
}

// A menu of `width` at the cursor; `items` draws the list while it is open and
// `opened` runs on the frame it opens. The menu's rect goes under `key`.
template <class Opened, class Items>
void menu(EditorApp& app, const char* id, const std::string& key, float width, const std::string& shown,
          const char* tip, Opened opened, Items items) {
    // Taken before the combo is submitted, because the cursor has moved on afterwards. While the
    // list is open the last item belongs to the list, so the menu's own rectangle has to be
    // rebuilt from this point, the width and the frame height.
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, shown.c_str())) {
        // Inside the combo the current window is the list, so this is true just on the frame it
        // appears. The work in `opened` is therefore not repeated for each frame the list stays
        // open.
        if (ImGui::IsWindowAppearing()) opened();
        items();
        ImGui::EndCombo();
        probe_rect(app, key, at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    } else {
        if (tip) tooltip(tip);
        app.probe(key);
    }
}

// One list line of a menu, recorded as "key:label".
bool menu_item(EditorApp& app, const std::string& key, const std::string& label, bool selected) {
    // The label also serves as the ImGui ID. Callers that list device names push an index first,
    // so that two devices with the same name remain separate items.
    bool chosen = ImGui::Selectable(label.c_str(), selected);
    app.probe(key + ":" + label);
    return chosen;
}

// Draws the four part buttons on one line. The selection is read before the button is submitted,
// so a click recolours the buttons on the next frame. Three style entries are pushed per button
// and must be popped within the same pass.
void part_buttons(EditorApp& app) {
    ImGui::PushFont(app.fonts.get(Face::proportional, text_size::small));
    for (unsigned p = 0; p < 4; ++p) {
        const PartInfo& info = part_info(p);
        const bool selected = app.part == p;
        if (p) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, (selected ? info.colour : part_idle_text).vec4());
        ImGui::PushStyleColor(ImGuiCol_Border, (selected ? info.colour : part_idle_outline).vec4());
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        if (ImGui::Button(info.short_label)) app.part = p;
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        app.probe(std::string("part:") + info.short_label);
    }
    ImGui::PopFont();
}

// Brings the thru state up to date first, then draws the port menu, the channel checkbox and the
// light. The light comes last so that it already reflects a port chosen in this frame.
void midi_in_row(EditorApp& app) {
    // Set on each frame, not just on a click, so a change of the selected part, of the checkbox or
    // of the part's channel in the image takes effect without a separate notification.
    app.session.midi.set_thru_channel(app.thru_to_part ? midi::part_channel(app.session.image(), app.part) : midi::keep_channel);
    const uint64_t activity = app.session.midi.thru_activity();
    // The counter's value has no meaning here beyond being different from the last one seen. The
    // time stored is that of the frame that noticed the change, so the light's age is measured
    // from there.
    if (activity != app.thru_seen) {
        app.thru_seen = activity;
        app.thru_seen_at = app.session.now();
    }
    const std::string open_port = app.session.midi.thru_port_name();

    // The list callbacks write to this copy. The real setting is compared with it after the menu
    // has closed its scope, so choosing the current port again posts nothing, and the list is
    // drawn against one unchanging selection.
    std::string choice = app.thru_port;
    menu(
        app, "##thru", "thru", thru_menu_width, app.thru_port.empty() ? "MIDI in: off" : app.thru_port,
        "Play the JD-Xi from another MIDI keyboard",
        [&] { app.midi_in_ports = midi::list_thru_candidates(*app.platform.midi); },
        [&] {
            if (menu_item(app, "thru", "Off", app.thru_port.empty())) choice.clear();
            for (size_t i = 0; i < app.midi_in_ports.size(); ++i) {
                const std::string& port = app.midi_in_ports[i];
                ImGui::PushID(int(i));
                if (menu_item(app, "thru", port, port == app.thru_port)) choice = port;
                ImGui::PopID();
            }
            const auto& ports = app.midi_in_ports;
            // A chosen port that is missing from the list still gets a selected line, so the user
            // can see what is set. The result of that line is ignored: clicking it leaves the
            // choice as it was.
            if (!app.thru_port.empty() && std::find(ports.begin(), ports.end(), app.thru_port) == ports.end()) {
                ImGui::PushStyleColor(ImGuiCol_Text, absent_port.vec4());
                menu_item(app, "thru", app.thru_port + " (not connected)", true);
                ImGui::PopStyleColor();
            }
        });
    if (choice != app.thru_port) {
        app.thru_port = choice;
        // No port is sent as nullopt, not as an empty name. The request is posted just once per
        // change, while the open port name is polled on each frame.
        app.session.post(midi::SetThru{choice.empty() ? std::nullopt : std::optional<std::string>(choice)});
    }

    ImGui::SameLine();
    ImGui::Checkbox("\xE2\x86\x92 part", &app.thru_to_part);
    tooltip("On: the keyboard plays the selected part (D1/D2/AN/DR). Off: it keeps its own MIDI channel.");
    app.probe("to_part");

    ImGui::SameLine();
    ImVec2 row = ImGui::GetCursorScreenPos();
    // Centres the light on the row of framed controls: with a frame height of 20 it starts 5
    // pixels down. The Dummy then claims the space, since drawing to the draw list alone does not
    // advance the layout.
    ImVec2 at(row.x, row.y + (ImGui::GetFrameHeight() - light_size) / 2.0f);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(light_size, light_size));
    app.probe("thru_light");
    std::optional<std::chrono::milliseconds> since;
    if (app.thru_seen_at)
        since = std::chrono::duration_cast<std::chrono::milliseconds>(app.session.now() - *app.thru_seen_at);
    Rgb light = thru_light_colour(!app.thru_port.empty(), !open_port.empty(), since);
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + light_size / 2.0f, at.y + light_size / 2.0f),
                                                light_radius, light.u32());
    // Once input has been seen, further frames are requested so that the light can fall back to
    // idle without mouse or keyboard activity.
    if (app.thru_seen_at) app.request_frame_within(light_frame_ms);
}

// Keeps the octave within 0 to octave_max. The button call must stay on the left of each `&&`:
// with the limit tested first, the button would not be drawn at all at the end of the range.
void octave_row(EditorApp& app) {
    if (ImGui::Button("Oct \xE2\x88\x92") && app.octave > 0) --app.octave;
    app.probe("oct-");
    ImGui::SameLine();
    if (ImGui::Button("Oct +") && app.octave < octave_max) ++app.octave;
    app.probe("oct+");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(app.fonts, Face::proportional, text_size::small, octave_label, "C" + std::to_string(app.octave));
    app.probe("octave");
    ImGui::SameLine();
    ImGui::Checkbox("\xE2\x86\x90 page##follow", &app.part_follows_page);
    tooltip("On: opening a part's page (Digital 1, Digital 2, Analog, Drums) chooses that part here too.");
    app.probe("follow_page");
}

// Plays one note at a time with the mouse, then paints the keys. A single invisible button covers
// the whole area, so it stays active while the pointer is dragged and sliding across the keys
// changes notes. key_down and key_note carry the sounding note from frame to frame.
void keyboard(EditorApp& app, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("keyboard", ImVec2(width, keyboard_height));
    const bool held = ImGui::IsItemActive();
    app.probe("keyboard");
    const KeyboardKeys keys = keyboard_keys(at.x, at.y, width, app.octave);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // No key counts as hit once the mouse button is released or the pointer is dragged off the
    // keys; both cases end the sounding note below.
    const std::optional<uint8_t> over = held ? key_at(keys, pointer.x, pointer.y) : std::nullopt;
    const session::NoteSource source{session::NoteSource::screen_keyboard};
    if (over) {
        // Holding still on one key must not restart it in each frame. If the octave changes under
        // a held key, the note there differs, and this test replaces the old note with the new
        // one.
        if (!app.key_down || app.key_note != *over) {
            // Legato: the old note ends just before the new one starts.
            if (app.key_down) session::note_off(app.session, source, app.key_note);
            session::note_on(app.session, source, app.part, *over);
            app.key_down = true;
            app.key_note = *over;
        }
    } else if (app.key_down) {
        // Uses the note remembered at its start, since the key positions may have been given other
        // notes since then.
        session::note_off(app.session, source, app.key_note);
        app.key_down = false;
    }

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Painting in array order puts the black keys over the white ones, because keyboard_keys
    // stores them last.
    for (const KeyboardKey& key : keys) {
        const bool lit = (app.key_down && app.key_note == key.note) || computer_key_sounding(app, key.note);
        Rgb fill = key.black ? (lit ? black_key_held : black_key) : (lit ? white_key_held : white_key);
        draw->AddRectFilled(ImVec2(key.x0, key.y0), ImVec2(key.x1, key.y1), fill.u32(),
                            key.black ? black_key_rounding : white_key_rounding, ImDrawFlags_RoundCornersBottom);
    }
    // While the computer's keyboard plays, each key it reaches shows its letter.
    if (!computer_keys_play(app)) return;
    ImFont* font = app.fonts.get(Face::proportional, key_letter_size);
    // AddText and CalcTextSizeA take a size in pixels, so the font's own scale is multiplied in;
    // the same value then places the letter 4 pixels above the key's lower edge.
    const float px = font->FontSize * font->Scale;
    for (const KeyboardKey& key : keys) {
        const auto letter = computer_key_letter(key.note, app.octave);
        if (!letter) continue;
        const char text[2] = {*letter, '\0'};
        const float w = font->CalcTextSizeA(px, FLT_MAX, 0.0f, text).x;
        draw->AddText(font, px, ImVec2((key.x0 + key.x1 - w) / 2.0f, key.y1 - px - 4.0f),
                      (key.black ? key_letter_on_black : key_letter_on_white).u32(), text);
    }
}

// The checkbox applies the monitor settings at once. A newly chosen output is stored either way
// but applied just when monitoring is on; otherwise it waits for the checkbox.
void monitor_row(EditorApp& app) {
    if (ImGui::Checkbox("Monitor", &app.mon_on)) app.apply_monitor();
    tooltip("Play the JD-Xi's USB audio on this computer");
    app.probe("monitor");
    ImGui::SameLine();
    std::string choice = app.out_dev;
    menu(
        app, "##outdev", "outdev", output_menu_width, app.out_dev.empty() ? "Output" : app.out_dev, nullptr, [] {},
        [&] {
            for (size_t i = 0; i < app.outputs.size(); ++i) {
                ImGui::PushID(int(i));
                if (menu_item(app, "outdev", app.outputs[i], app.outputs[i] == app.out_dev)) choice = app.outputs[i];
                ImGui::PopID();
            }
        });
    if (choice != app.out_dev) {
        app.out_dev = choice;
        if (app.mon_on) app.apply_monitor();
    }
}

// `right` is a window-relative x, as PushTextWrapPos expects, and keeps long status text from
// running into the scope. An error takes precedence over the running monitor's status, and that
// over the opening notice; with none of them no text is drawn.
void volume_row(EditorApp& app, float right) {
    ImGui::SetNextItemWidth(volume_width);
    // The slider returns true just on frames where it changes the value, so the session is not
    // told the gain on each frame.
    if (ImGui::SliderFloat("Vol", &app.gain, 0.0f, gain_max, "%.2f")) session::set_monitor_gain(app.session, app.gain);
    app.probe("vol");
    ImGui::SameLine();
    ImGui::PushTextWrapPos(right);
    if (app.session.monitor.error) {
        text(app.fonts, Face::proportional, 10.5f, audio_error_text, *app.session.monitor.error);
        app.probe("audio_label");
    } else if (app.session.monitor.monitor) {
        text(app.fonts, Face::proportional, 10.0f, audio_note_text, app.session.monitor.monitor->status());
        tooltip(app.session.monitor.monitor->status().c_str());
        app.probe("audio_label");
    } else if (app.session.monitor.opening) {
        text(app.fonts, Face::proportional, 10.5f, audio_note_text, opening_text);
        app.probe("audio_label");
    }
    ImGui::PopTextWrapPos();
}

// Reserves and fills its area before looking for samples, so the meter beside it stays in place
// when there is no monitor or too little data for a line.
void scope(EditorApp& app) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(scope_width, scope_height));
    app.probe("scope");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + scope_width, at.y + scope_height), scope_fill.u32(), scope_rounding);
    if (!app.session.monitor.monitor) return;
    const std::vector<float> samples = app.session.monitor.monitor->copy_scope();
    if (samples.size() <= 2) return;
    const float count = float(samples.size());
    const float centre = at.y + scope_height / 2.0f;
    std::vector<ImVec2> points;
    points.reserve(samples.size() / scope_stride + 1);
    // The horizontal position depends on the sample's share of the buffer, so any buffer length
    // fills the width: sample 200 of 400 lands at 75 of 150 pixels. Samples are clamped to -1 to
    // 1, and full scale reaches 27 pixels from the centre of the 60 pixel box, leaving a small
    // margin.
    for (size_t i = 0; i < samples.size(); i += scope_stride)
        points.emplace_back(at.x + float(i) / count * scope_width,
                            centre - std::clamp(samples[i], -1.0f, 1.0f) * 0.45f * scope_height);
    draw->AddPolyline(points.data(), int(points.size()), scope_line.u32(), ImDrawFlags_None, scope_line_width);
}

void meter(EditorApp& app) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(meter_width, meter_height));
    app.probe("meter");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float bottom = at.y + meter_height;
    for (size_t side = 0; side < 2; ++side) {
        const float x0 = at.x + (side ? meter_right_bar : 0.0f);
        const float x1 = x0 + meter_bar_width;
        draw->AddRectFilled(ImVec2(x0, at.y), ImVec2(x1, bottom), meter_back.u32(), meter_rounding);
        const MeterBar bar = meter_bar(app.meter[side]);
        // A level at or below the floor gives a fraction of 0 and leaves just the background
        // visible.
        if (bar.fraction > 0.0f)
            draw->AddRectFilled(ImVec2(x0, bottom - bar.fraction * meter_height), ImVec2(x1, bottom),
                                bar.colour.u32(), meter_rounding);
    }
}

// Must run once per frame and before meter reads the levels, because each call applies one step of
// decay. It also runs without a monitor.
void take_peaks(EditorApp& app) {
    audio::Peaks peaks;
    if (app.session.monitor.monitor) peaks = app.session.monitor.monitor->take_peaks();
    app.meter[0] = meter_decay(app.meter[0], peaks.left);
    app.meter[1] = meter_decay(app.meter[1], peaks.right);
}

// Moves the cursor down so an item of `height` sits centred on a row of `row_height`.
void centre_on_row(float row_top, float row_height, float height) {
    // An item taller than the row starts at the row's top instead of above it.
    ImGui::SetCursorPosY(row_top + std::max(0.0f, (row_height - height) / 2.0f));
}

}  // namespace

// Splits the width evenly over 15 white keys. Octave 4 gives a base of 60; at a width of 450 each
// white key gets 30 pixels, one of them left as a gap. The last white key has i = 14, so step 0
// plus two octaves gives note 84. Notes stay within MIDI's 127 up to octave 7, whose top note is
// 120.
KeyboardKeys keyboard_keys(float left, float top, float width, int octave) {
    KeyboardKeys keys{};
    const float w = width / float(white_key_count);
    const int base = 12 * octave + 12;
    for (size_t i = 0; i < white_key_count; ++i) {
        const float x = left + w * float(i);
        keys[i] = {x, top, x + w - 1.0f, top + keyboard_height,
                   uint8_t(base + white_steps[i % 7] + 12 * int(i / 7)), false};
    }
    for (size_t j = 0; j < black_key_count; ++j) {
        // With 30 pixel white keys the first black key is centred at 30 and runs from 20.4 to
        // 39.6, overlapping both neighbours.
        const float x = left + w * float(black_positions[j]) - black_key_half_width * w;
        keys[white_key_count + j] = {x, top, x + 2.0f * black_key_half_width * w, top + black_key_height,
                                     uint8_t(base + black_offsets[j]), true};
    }
    return keys;
}

// Relies on the order of the array: the black keys are tested first, from index white_key_count
// on. Edges count as inside, while a point in the gap between two white keys, below the black
// ones, gives no note.
std::optional<uint8_t> key_at(const KeyboardKeys& keys, float x, float y) {
    auto inside = [&](const KeyboardKey& k) { return x >= k.x0 && x <= k.x1 && y >= k.y0 && y <= k.y1; };
    for (size_t j = white_key_count; j < keys.size(); ++j)
        if (inside(keys[j])) return keys[j].note;
    for (size_t i = 0; i < white_key_count; ++i)
        if (inside(keys[i])) return keys[i].note;
    return std::nullopt;
}

// With 1000 available and 360 reserved the result is 640. The minimum wins over the reservation:
// with 600 available the keyboard still takes 300, and what follows gets less than it asked for.
float keyboard_width(float available, float reserved) {
    return std::clamp(available - reserved, keyboard_min_width, keyboard_max_width);
}

// The order of the tests matters: recent activity is not shown for a port that is no longer chosen
// or open. An age of exactly 120 ms already counts as idle.
Rgb thru_light_colour(bool port_chosen, bool port_open, std::optional<std::chrono::milliseconds> since_activity) {
    if (!port_chosen) return light_off;
    if (!port_open) return light_closed;
    if (since_activity && *since_activity < light_active_for) return light_active;
    return light_idle;
}

// A louder peak is taken over immediately, while a quieter one lets the bar sink gradually.
float meter_decay(float level, float peak) { return std::max(peak, level * meter_decay_factor); }

MeterBar meter_bar(float level) {
    // The lower bound keeps the logarithm away from zero: silence becomes -100 dB, which the clamp
    // turns into an empty bar. A level of 0.5 is about -6 dB, fills about 0.87 of the height and
    // gets the middle colour.
    const float db = 20.0f * std::log10(std::max(level, 0.00001f));
    const float fraction = std::clamp((db - meter_floor_db) / -meter_floor_db, 0.0f, 1.0f);
    const Rgb colour = db > -1.0f ? meter_loud : db > -12.0f ? meter_high : meter_normal;
    return {fraction, colour};
}

// Lays out the row from left to right. The first group sets the row height on which the later
// items are centred, and the width of the audio part is worked out before it is drawn, so that the
// keyboard can take the remaining space.
void draw_bottom_panel(EditorApp& app) {
    take_peaks(app);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_top = ImGui::GetCursorPosY();

    ImGui::BeginGroup();
    part_buttons(app);
    midi_in_row(app);
    octave_row(app);
    ImGui::EndGroup();
    const float row_height = ImGui::GetItemRectSize().y;

    // What follows the keyboard: the audio rows, the scope and the meter. The
    // keyboard leaves them at least 360 and more when they need it.
    const float monitor_box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Monitor").x;
    const float audio_width = monitor_box + style.ItemSpacing.x + output_menu_width;
    const float after_keyboard = 12.0f + audio_width + style.ItemSpacing.x + scope_width + style.ItemSpacing.x +
                                 meter_width;

    ImGui::SameLine(0.0f, 8.0f);
    const float width = keyboard_width(ImGui::GetContentRegionAvail().x, std::max(keyboard_reserved, after_keyboard));
    // Has to come after SameLine, which puts the cursor back at the height of the previous line;
    // the same order is kept for the items that follow.
    centre_on_row(row_top, row_height, keyboard_height);
    keyboard(app, width);

    // This gap is the 12 counted at the start of after_keyboard; the two must change together or
    // the row no longer fits its computed width.
    ImGui::SameLine(0.0f, 12.0f);
    const float audio_left = ImGui::GetCursorPosX();
    centre_on_row(row_top, row_height, 2.0f * ImGui::GetFrameHeight() + style.ItemSpacing.y);
    ImGui::BeginGroup();
    monitor_row(app);
    volume_row(app, audio_left + audio_width);
    ImGui::EndGroup();

    // Positions the scope from the computed column, not from the end of the audio group, so status
    // text of varying length does not shift it.
    ImGui::SameLine(audio_left + audio_width + style.ItemSpacing.x);
    centre_on_row(row_top, row_height, scope_height);
    scope(app);
    ImGui::SameLine();
    centre_on_row(row_top, row_height, meter_height);
    meter(app);
}

}  // namespace app
