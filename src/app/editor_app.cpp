#include "app/editor_app.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/controls/controls.hpp"
#include "app/background.hpp"
#include "util/files.hpp"
#include "app/pages/pages.hpp"
#include "app/search.hpp"
#include "app/connection.hpp"
#include "app/panels.hpp"
#include "midi/thru.hpp"

namespace app {

namespace {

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

constexpr int frame_ms_audio = 33;

constexpr Rgb top_panel_fill{0x1A1612};
constexpr Rgb bottom_panel_fill{0x191511};
constexpr Rgb panel_outline{0xE8382C};
constexpr float panel_outline_width = 2.0f;
constexpr float panel_min_height = 20.0f;

// A full-width panel window at `pos`; its height fits the content unless given.
// Returns the height it took.
template <class Draw>
float draw_panel(const char* id, ImVec2 pos, float width, std::optional<float> height, Rgb fill, Draw draw) {
    const bool central = height.has_value();
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(width, central ? *height : 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_Border, panel_outline.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, central ? ImVec2(18.0f, 14.0f) : ImVec2(16.0f, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, central ? 0.0f : panel_outline_width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, panel_min_height));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!central) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    draw();
    float taken = ImGui::GetWindowHeight();
    ImGui::End();
    return taken;
}


}  // namespace

const TabInfo& tab_info(Tab tab) { return tabs[static_cast<size_t>(tab)]; }

std::optional<Tab> tab_from_stored(std::string_view name) {
    for (size_t i = 0; i < tab_count; ++i)
        if (name == tabs[i].stored) return static_cast<Tab>(i);
    return std::nullopt;
}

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
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return gain_default;
    return std::clamp(value, 0.0f, gain_max);
}

EditorApp::EditorApp(Platform platform_, const AppStorage* storage)
    : platform(std::move(platform_)),
      midi(platform.midi, platform.wake_up),
      params(std::make_shared<const params::ParamMap>(params::load_param_map())),
      sound(params, [this](midi::MidiCommand command) { post(std::move(command)); }, platform.now) {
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
        if (auto v = storage->get("library_dir"); v && !v->empty()) library.folder = util::utf8_path(*v);
    }
    // 7. MIDI inputs (they arrive within the first frames).
    midi_in_pending = in_background<std::vector<std::string>>(
        [system = platform.midi] { return midi::list_thru_candidates(*system); }, platform.wake_up,
        background_running);
    // 8. Thru.
    if (!thru_port.empty()) post(midi::SetThru{thru_port});
    // 9. Tab.
    if (platform.jdxi_tab) {
        tab = tab_from_stored(*platform.jdxi_tab).value_or(Tab::Program);
    } else if (storage) {
        if (auto stored = storage->get("tab")) tab = tab_from_stored(*stored).value_or(Tab::Program);
    }
    // 10. The system's default output, when none is stored (it arrives within
    // the first frames; see poll_start_up_lists).
    if (out_dev.empty()) {
        default_output_pending = in_background<std::optional<std::string>>(
            [system = platform.audio] { return system->default_output_name(); }, platform.wake_up,
            background_running);
    }
    // 11. Show the choice before the listing arrives.
    if (!out_dev.empty()) outputs = {out_dev};
    // 12.
    apply_monitor();
}

EditorApp::~EditorApp() {
    // The worker, the audio and any listing still talking to the sound server
    // end before the process does (bounded: a server that hangs does not hold
    // the closing window open).
    midi.close(std::chrono::seconds(1));
    if (monitor) monitor->stop(std::chrono::seconds(1));
    auto limit = Clock::now() + std::chrono::seconds(1);
    while (background_running->load() > 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void EditorApp::post(midi::MidiCommand command) { midi.post(std::move(command)); }

void EditorApp::request_frame_within(int ms) {
    ms = std::max(ms, 0);
    requested_ms_ = requested_ms_ ? std::min(*requested_ms_, ms) : ms;
}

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
    storage.set("library_dir", util::path_utf8(library.folder));
}

void EditorApp::apply_monitor() {
    if (monitor_opening) return;
    monitor.reset();
    audio_error.reset();
    if (mon_on) {
        opening_for = out_dev;
        std::optional<std::string> output;
        if (!out_dev.empty()) output = out_dev;
        monitor_opening = audio::open_monitor(platform.audio, output, gain);
    }
}

void EditorApp::handle(const midi::MidiEvent& event) {
    // While the backup runs, what it asked for is its own.
    if (backup_takes(*this, event)) return;
    sound.handle(event);
}

void EditorApp::drop_files(const std::vector<std::filesystem::path>& files) { import_dropped(*this, files); }

void EditorApp::poll_audio() {
    if (monitor_opening) {
        auto result = monitor_opening->try_recv();
        if (result) {
            monitor_opening.reset();
            if (auto* error = std::get_if<std::string>(&*result)) {
                audio_error = *error;
            } else {
                auto& opened = std::get<audio::AudioMonitor>(*result);
                opened.set_gain(gain);
                monitor = std::move(opened);
            }
            // The box or the output changed while the audio was opening.
            if (!mon_on || out_dev != opening_for) apply_monitor();
        } else if (result.disconnected()) {
            monitor_opening.reset();
            audio_error = "The audio thread stopped.";
        }
    }
    if (outputs_pending) {
        auto result = outputs_pending->try_recv();
        if (result) {
            if (!result->empty()) outputs = std::move(*result);
            outputs_pending.reset();
        }
    }
}

void EditorApp::poll_start_up_lists() {
    if (midi_in_pending) {
        auto result = midi_in_pending->try_recv();
        if (result) midi_in_ports = std::move(*result);
        if (result || result.disconnected()) midi_in_pending.reset();
    }
    if (default_output_pending) {
        auto result = default_output_pending->try_recv();
        if (result && *result && out_dev.empty()) {
            out_dev = **result;
            if (outputs.empty()) outputs = {out_dev};
        }
        if (result || result.disconnected()) default_output_pending.reset();
    }
}

void EditorApp::update() {
    requested_ms_.reset();
    probes.clear();
    wheel.frame_begin(ImGui::GetIO().MouseWheel != 0.0f, ImGui::GetTime());
    // 1. Worker events.
    for (auto& event : midi.drain()) handle(event);
    // 2 and 3. Read-back slot, edit flush, waiting compare switches.
    sound.tick();
    library_frame(*this);
    history_keys(*this);
    // 4 and 5. Audio open result and output list.
    poll_audio();
    poll_start_up_lists();
    // Notes played from the computer's keyboard.
    explore_keys(*this);
    play_computer_keys(*this);
    // A drum key's note ends with the button, also when its key is no longer drawn.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) notes_off(*this, NoteSource::drum_keys);

    // 6. Panels and the page.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;
    float top = draw_panel("##top", origin, size.x, std::nullopt, top_panel_fill, [&] { draw_top_panel(*this); });
    float bottom_y = origin.y + size.y - bottom_height;
    float bottom = draw_panel("##bottom", ImVec2(origin.x, bottom_y), size.x, std::nullopt, bottom_panel_fill,
                              [&] { draw_bottom_panel(*this); });
    if (bottom != bottom_height) {
        // The bar's height is known after drawing it: place it again at once.
        bottom_height = bottom;
        request_frame_within(0);
    }
    float central_height = std::max(0.0f, size.y - top - bottom_height);
    central_rect = {origin.x, origin.y + top,
                    origin.x + (explore.open ? std::max(0.0f, size.x - explore_panel_width) : size.x),
                    origin.y + top + central_height};
    if (tab != page_shown) {
        // An audition ends with the page it was started from.
        if (page_shown == Tab::Library) leave_library(*this);
        if (const auto part = tab_part(tab); part && part_follows_page) this->part = *part;
        // Back where this page was left.
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, page_scroll[size_t(tab)]));
        page_shown = tab;
    }
    // The Explore panel takes the right of the page's room.
    const float page_width = explore.open ? std::max(0.0f, size.x - explore_panel_width) : size.x;
    if (explore.open)
        draw_panel("##explore", ImVec2(origin.x + page_width, origin.y + top), size.x - page_width, central_height,
                   colour::window_fill, [&] { draw_explore_panel(*this); });
    draw_panel("##page", ImVec2(origin.x, origin.y + top), page_width, central_height, colour::page_fill,
               [&] {
                   // While comparing the page shows the stored sound, read-only.
                   ImGui::BeginDisabled(sound.comparing());
                   if (shows_first_start(*this))
                       first_start_panel(*this);
                   else
                       draw_page(*this);
                   ImGui::EndDisabled();
                   page_scroll[size_t(page_shown)] = ImGui::GetScrollY();
               });

    // 7. Typed entry.
    typed_entry_window(*this);
    // Parameter search.
    search_window(*this);
    // Before edited work is replaced.
    edit_guard_window(*this);
    meeting_window(*this);

    // 8. Next frame.
    if (monitor || monitor_opening) request_frame_within(frame_ms_audio);
    // An edit made in this frame leaves with a later one: as soon as the
    // batcher may send it, not at the idle pace.
    if (!sound.pending_edits().empty() || sound.preview_waiting())
        request_frame_within(static_cast<int>(midi::EditBatcher::interval.count()));
    // The read that checks the unit took the edits leaves on time.
    if (const auto due = sound.readback_due()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now());
        request_frame_within(int(std::max<int64_t>(left.count(), 0)) + 1);
    }
}

bool EditorApp::has_news() const { return midi.thru_activity() != thru_seen; }

void save_file(EditorApp& app) {
    auto path =
        app.platform.dialogs->save(params::default_file_name(app.sound.edited_sound(), *app.params), {"SysEx", "syx"});
    if (path) app.sound.save(*path);
}

void load_file(EditorApp& app) {
    auto path = app.platform.dialogs->open({"SysEx", "syx"});
    if (path) replace_sound(app, LoadFile{*path});
}

}  // namespace app
