#pragma once
// The editor window's application object: the session it draws (the unit,
// the sound, the library; session/session.hpp) and what only the window
// keeps between frames (pages, scroll, fields, the keyboards, the audio
// monitor's choices), with start-up. The order of work in each frame is
// app/frame.cpp's. Runs on the window thread only and never waits.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/edit_guard_state.hpp"
#include "app/explore_state.hpp"
#include "app/file_dialogs.hpp"
#include "app/library_state.hpp"
#include "app/search_state.hpp"
#include "app/settings.hpp"
#include "app/style.hpp"
#include "app/wheel_latch.hpp"
#include "audio/audio_system.hpp"
#include "audio/monitor.hpp"
#include "params/programs.hpp"
#include "session/session.hpp"

namespace app {

using Clock = std::chrono::steady_clock;
using params::StatusKind;

enum class Tab { Program, D1, D2, Analog, Drums, Effects, System, Library };
inline constexpr size_t tab_count = 8;

struct TabInfo {
    const char* stored;  // settings and JDXI_TAB
    const char* label;   // tab bar
    Rgb colour;          // accent
};
const TabInfo& tab_info(Tab tab);
std::optional<Tab> tab_from_stored(std::string_view name);

using params::bank_info;
using params::BankInfo;
using params::program_label;
using params::setup_to_program;

// The text a name field shows: what the user typed while the field has the
// keyboard, otherwise the stored name as of the area's `generation`.
struct NameBuffer {
    std::string text;
    uint64_t generation = 0;
    bool editing = false;
};

// The open typed-entry window.
struct TypedEntry {
    params::Param param;
    std::string area_id;
    std::string text;
};

// What the editor talks to. The window shell passes the system's services;
// tests pass virtual ones.
struct Platform {
    std::shared_ptr<midi::MidiSystem> midi;
    std::shared_ptr<audio::AudioSystem> audio;
    std::shared_ptr<FileDialogs> dialogs;
    // Asks the window for a frame at once; safe from any thread.
    std::function<void()> wake_up;
    // The value of JDXI_TAB, when set and valid text.
    std::optional<std::string> jdxi_tab;
    // The library opens in the first seconds, so that every whole sound read,
    // loaded or saved is kept; otherwise when its page is first shown.
    bool library_at_start = true;
    // Monotonic time; tests drive their own.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The lock file a backup takes, beside the settings, so Synthdesk
    // processes on one unit leave it alone while another backs it up
    // (nothing: no lock is taken or looked for).
    std::optional<std::filesystem::path> backup_lock;
};

// The monitor's gain: the "Vol" slider's range is 0 to gain_max.
inline constexpr float gain_max = 1.5f;
inline constexpr float gain_default = 0.8f;

struct EditorApp {
    // Start-up: style, MIDI worker, output listing, map, image, settings, MIDI
    // inputs, thru, tab, default output, monitor. `storage` may be absent.
    EditorApp(Platform platform, const AppStorage* storage);
    ~EditorApp();
    EditorApp(const EditorApp&) = delete;
    EditorApp& operator=(const EditorApp&) = delete;

    // One frame, drawn into the current ImGui frame.
    void update();  // in app/frame.cpp
    // The settings keys, in order.
    void save(AppStorage& storage) const;
    // Brings the session's audio in line with mon_on, out_dev and gain.
    void apply_monitor();

    // The next frame is wanted within `ms` (the shortest request of a frame wins).
    void request_frame_within(int ms);
    // Milliseconds until the next frame this frame asked for.
    // The wait before the next frame: the soonest one asked for in the last
    // frame, or the idle pace when none was.
    int next_frame_ms() const { return requested_ms_.value_or(idle_frame_ms); }
    bool frame_requested() const { return requested_ms_.has_value(); }
    // The pace of frames when nothing asks for one.
    static constexpr int idle_frame_ms = 250;
    // What changed since the last frame without waking the window: thru
    // messages (counted on the port layer's thread, which never wakes it).
    // Everything else that changes the window wakes it or asks for a frame.
    bool has_news() const;

    Platform platform;
    Fonts fonts;  // loaded by whoever owns the ImGui context

    // The unit, the sound (image, edits, reads and sends, history, compare,
    // auditions), the library and the backup, the notes played.
    session::Session session;
    std::unordered_map<std::string, NameBuffer> text_cache;
    Tab tab = Tab::Program;
    std::optional<TypedEntry> typed_entry;
    WheelLatch wheel;  // which control, or the page, the wheel turns
    // Each page keeps its own scroll position: the page shown last frame and
    // where each page was left.
    Tab page_shown = Tab::Program;
    std::array<float, tab_count> page_scroll{};
    EditGuard edit_guard;  // the question before edited work is replaced
    std::array<unsigned, 2> selected_partial{0, 0};  // Digital 1, Digital 2
    unsigned selected_drum_key = 0;                   // 0-36
    unsigned selected_drum_group = 0;
    // The tallest group panel the Drums page has shown: shorter ones are
    // padded to it, so the page never shrinks under the group tabs.
    float drum_panel_tallest = 0.0f;
    std::array<bool, 4> raw_slots{false, false, false, false};
    unsigned part = 0;  // D1, D2, AN, DR
    int octave = 4;
    bool key_down = false;
    uint8_t key_note = 0;
    // Notes held from the computer's keyboard.
    std::vector<session::HeldKey> computer_keys;
    // The program library and its page.
    LibraryView library;
    // The Explore panel beside the pages.
    ExploreView explore;
    // Parameter search and the control it led to.
    SearchField search;
    std::optional<Highlight> highlight;
    std::string thru_port;
    bool thru_to_part = true;
    // Choosing a part's page (Digital 1 ... Drums) chooses its part for the
    // keyboards too.
    bool part_follows_page = true;
    std::vector<std::string> midi_in_ports;
    // Listing the MIDI inputs and asking for the default output can each take a
    // round trip to the sound server: both run beside the first frames.
    std::optional<util::Receiver<std::vector<std::string>>> midi_in_pending;
    std::optional<util::Receiver<std::optional<std::string>>> default_output_pending;
    uint64_t thru_seen = 0;
    std::optional<Clock::time_point> thru_seen_at;
    bool mon_on = false;
    std::string out_dev;
    std::vector<std::string> outputs;
    std::optional<util::Receiver<std::vector<std::string>>> outputs_pending;
    float gain = gain_default;
    std::array<float, 2> meter{0.0f, 0.0f};
    // Window state kept by the shell beside the settings: the program page's
    // folded section of all part settings, and where the window is
    // (app/window_geometry.hpp; nothing until the shell has said).
    bool part_settings_open = false;
    std::optional<std::string> window_geometry;

    // Where controls were drawn this frame, by key, for tests and search.
    struct ItemRect {
        float x0, y0, x1, y1;
    };
    std::unordered_map<std::string, ItemRect> probes;
    bool probing = false;
    // Panel geometry of the last frame.
    float bottom_height = 0.0f;
    ItemRect central_rect{0, 0, 0, 0};
    // Records the last drawn item under `key` while probing.
    void probe(const std::string& key);

    // Files dropped onto the window: .syx files go into the library.
    void drop_files(const std::vector<std::filesystem::path>& files);

    // The output list; the MIDI inputs and the default output asked for at
    // start-up.
    void poll_audio();
    void poll_start_up_lists();
    // Before each frame: no frame asked for yet, no control drawn yet.
    void begin_frame();

private:
    std::optional<int> requested_ms_;
};

// The value texts of the settings.
std::string gain_text(float gain);
float parse_gain(const std::optional<std::string>& text);

// Part data shared by the program page and the bottom bar.
struct PartInfo {
    const char* label;  // "Digital 1"
    const char* short_label;  // "D1"
    Rgb colour;
};
const PartInfo& part_info(unsigned part);
// The part a page edits (Digital 1 ... Drums); nothing for the others.
std::optional<unsigned> tab_part(Tab tab);

}  // namespace app
