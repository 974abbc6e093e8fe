/*
 * Starts the window's application object from stored settings, writes them back as text, and takes
 * in the answers of background queries. The constructor reads the settings first, since the
 * default output is asked for only when none is stored; the poll functions later collect the
 * answers without waiting. Small tables give tabs and parts their names and colours. In each
 * frame, begin_frame clears the frame requests and probes before drawing fills them again.
 */
#include "app/editor_app.hpp"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "session/library_work.hpp"
#include "util/background.hpp"
#include "util/files.hpp"

namespace app {

namespace {

// Rows stand in the order of the Tab enum, because tab_info indexes by the enum's value; the part
// rows below also take their colours from rows 1 to 4.
constexpr TabInfo tabs[tab_count] = {
    {"Program", "PROGRAM", Rgb{0xE8382C}}, {"D1", "DIGITAL 1", Rgb{0xFF4F43}}, {"D2", "DIGITAL 2", Rgb{0xFF9136}},
    {"Analog", "ANALOG", Rgb{0xE9C24A}},   {"Drums", "DRUMS", Rgb{0xFF6FA5}},  {"Effects", "EFFECTS", Rgb{0xB98CFF}},
    {"System", "SYSTEM", Rgb{0x9AA3B2}},   {"Library", "LIBRARY", Rgb{0x5CC8B0}},
};

// A part's colour is its tab's.
constexpr PartInfo parts[4] = {
    {"Digital 1", "D1", tabs[1].colour},
    {"Digital 2", "D2", tabs[2].colour},
    {"Analog", "AN", tabs[3].colour},
    {"Drums", "DR", tabs[4].colour},
};

}  // namespace

const TabInfo& tab_info(Tab tab) { return tabs[static_cast<size_t>(tab)]; }

// The match is exact: "D1" is found, "d1" is not. An unknown name gives nothing, and the
// constructor then opens Program.
std::optional<Tab> tab_from_stored(std::string_view name) {
    for (size_t i = 0; i < tab_count; ++i)
        if (name == tabs[i].stored) return static_cast<Tab>(i);
    return std::nullopt;
}

// Wraps instead of reading past the table: part 5 gives row 1, Digital 2.
const PartInfo& part_info(unsigned part) { return parts[part % 4]; }

std::optional<unsigned> tab_part(Tab tab) {
    switch (tab) {
        case Tab::D1: return 0;
        case Tab::D2: return 1;
        case Tab::Analog: return 2;
        case Tab::Drums: return 3;
        default: return std::nullopt;
    }
}

// to_chars writes the shortest text that reads back as the same float, whatever the locale, so
// parse_gain restores a gain within its range exactly.
std::string gain_text(float gain) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, gain);
    if (ec != std::errc()) return "0.8";
    return std::string(buffer, end);
}

float parse_gain(const std::optional<std::string>& text) {
    if (!text) return gain_default;
    float value = 0.0f;
    const char* begin = text->data();
    const char* end = begin + text->size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be one number: "0.8x" stops short of the end and gives the default.
    // from_chars also accepts "nan", which the clamp below would let through.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return gain_default;
    // A number outside the range moves to its edge: "2" becomes 1.5 and "-1" becomes 0.
    return std::clamp(value, 0.0f, gain_max);
}

EditorApp::EditorApp(Platform platform_, const AppStorage* storage)
    : platform(std::move(platform_)),
      session(session::Services{.midi = platform.midi,
                                .audio = platform.audio,
                                .wake_up = platform.wake_up,
                                .now = platform.now,
                                .backup_lock = platform.backup_lock}) {
    // 1. The dark style (the shell owns the ImGui context; tests too).
    if (ImGui::GetCurrentContext()) apply_style(ImGui::GetStyle());
    // 2 is the MIDI worker, started above. 3. Output listing.
    outputs_pending = audio::list_outputs(platform.audio);
    // 4. The map, shared read-only (loaded above, before the sound that uses it).
    // 5. Image, text cache, status: their initial values.
    // 6. Settings.
    if (storage) {
        if (auto v = storage->get("out_dev")) out_dev = *v;
        gain = parse_gain(storage->get("gain"));
        if (auto v = storage->get("thru_port")) thru_port = *v;
        if (auto v = storage->get("thru_to_part")) thru_to_part = *v != "0";
        if (auto v = storage->get("part_follows_page")) part_follows_page = *v != "0";
        if (auto v = storage->get("library_dir"); v && !v->empty()) session.library.folder = util::utf8_path(*v);
    }
    // 7. MIDI inputs (they arrive within the first frames).
    midi_in_pending = util::in_background<std::vector<std::string>>(
        [system = platform.midi] { return midi::list_thru_candidates(*system); }, platform.wake_up,
        session.background_running);
    // 8. Thru.
    if (!thru_port.empty()) session.post(midi::SetThru{thru_port});
    // 9. Tab.
    if (platform.jdxi_tab) {
        // JDXI_TAB wins over the stored tab even when it names no tab: Program opens and the
        // setting is not consulted.
        tab = tab_from_stored(*platform.jdxi_tab).value_or(Tab::Program);
    } else if (storage) {
        if (auto stored = storage->get("tab")) tab = tab_from_stored(*stored).value_or(Tab::Program);
    }
    // 10. The system's default output, when none is stored (it arrives within
    // the first frames; see poll_start_up_lists).
    if (out_dev.empty()) {
        default_output_pending = util::in_background<std::optional<std::string>>(
            [system = platform.audio] { return system->default_output_name(); }, platform.wake_up,
            session.background_running);
    }
    // 11. Show the choice before the listing arrives.
    if (!out_dev.empty()) outputs = {out_dev};
    // 12.
    apply_monitor();
}

// The session ends the audio, the worker and any listing still talking to
// the sound server (bounded: a server that hangs does not hold the closing
// window open).
EditorApp::~EditorApp() = default;

void EditorApp::begin_frame() {
    requested_ms_.reset();
    probes.clear();
}

void EditorApp::request_frame_within(int ms) {
    ms = std::max(ms, 0);
    // The soonest wish wins: 100 and then 16 gives 16, and a later 50 changes nothing. A negative
    // wait counts as 0.
    requested_ms_ = requested_ms_ ? std::min(*requested_ms_, ms) : ms;
}

// Reads the rectangle of ImGui's last item, so call it right after the control and before another
// is drawn.
void EditorApp::probe(const std::string& key) {
    if (!probing) return;
    ImVec2 a = ImGui::GetItemRectMin();
    ImVec2 b = ImGui::GetItemRectMax();
    probes[key] = {a.x, a.y, b.x, b.y};
}

void EditorApp::save(AppStorage& storage) const {
    storage.set("tab", tab_info(tab).stored);
    storage.set("mon_on", mon_on ? "1" : "0");
    storage.set("out_dev", out_dev);
    storage.set("gain", gain_text(gain));
    storage.set("thru_port", thru_port);
    storage.set("thru_to_part", thru_to_part ? "1" : "0");
    storage.set("part_follows_page", part_follows_page ? "1" : "0");
    storage.set("library_dir", util::path_utf8(session.library.folder));
}

void EditorApp::apply_monitor() { session::apply_monitor(session, {mon_on, out_dev, gain}); }

void EditorApp::drop_files(const std::vector<std::filesystem::path>& files) {
    session::import_dropped(session, files);
    tab = Tab::Library;
}

void EditorApp::poll_audio() {
    if (outputs_pending) {
        auto result = outputs_pending->try_recv();
        if (result) {
            // An empty listing leaves the names already shown, such as the stored output.
            if (!result->empty()) outputs = std::move(*result);
            outputs_pending.reset();
        }
    }
}

void EditorApp::poll_start_up_lists() {
    if (midi_in_pending) {
        auto result = midi_in_pending->try_recv();
        if (result) midi_in_ports = std::move(*result);
        // A sender that ended without an answer also ends the wait; the list then stays as it was.
        if (result || result.disconnected()) midi_in_pending.reset();
    }
    if (default_output_pending) {
        auto result = default_output_pending->try_recv();
        // The outer optional is the arrival, the inner one whether a default output exists.
        // out_dev is tested again because a choice made while the query ran must win.
        if (result && *result && out_dev.empty()) {
            out_dev = **result;
            if (outputs.empty()) outputs = {out_dev};
        }
        if (result || result.disconnected()) default_output_pending.reset();
    }
}

// Tests for difference only, so it stays true until thru_seen is brought level with the counter.
bool EditorApp::has_news() const { return session.midi.thru_activity() != thru_seen; }

}  // namespace app
