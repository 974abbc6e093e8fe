#pragma once
// A real EditorApp on virtual MIDI ports with the in-process simulated unit and
// virtual audio devices, inside an ImGui context without a renderer. Frames are
// run one at a time with input injected through ImGuiIO; time is the harness's
// own clock, advanced by each frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor_app.hpp"
#include "app/file_dialogs.hpp"
#include "app/settings.hpp"
#include "audio/virtual_audio.hpp"
#include "midi/virtual_ports.hpp"
#include "sim/virtual_unit.hpp"

namespace ui_test {

using Bytes = std::vector<uint8_t>;

struct HarnessOptions {
    bool unit_present = true;             // the simulated JD-Xi is plugged in
    std::optional<std::string> jdxi_tab;  // JDXI_TAB
    float width = 1360.0f;
    float height = 880.0f;
};

class UiHarness {
public:
    explicit UiHarness(HarnessOptions options = {});
    ~UiHarness();

    // Builds the EditorApp (with or without app storage). Called by the
    // constructor with `storage`; call again to start afresh.
    void start(bool with_storage = true);
    // Saves the settings into `storage` and starts again, as a restart would.
    void restart();

    // One frame: the clock advances by `ms`, then NewFrame, update, Render.
    void frame(double ms = 16.0);
    void frames(int count, double ms = 16.0);
    // Runs frames (sleeping a little in real time between them, so the worker
    // can answer) until `done` holds; false after `seconds` of real time.
    bool run_until(const std::function<bool()>& done, double seconds = 10.0);
    // Connects and reads everything; true when "Read everything in" was shown.
    bool connect_and_read();
    // Runs frames until nothing is on its way to the unit: the editor has
    // nothing waiting (no edit, switch, read or read-back due), a marker posted
    // to the worker behind every command came back (so each Send before it has
    // been handed to the unit, which logs a message on the sender's thread),
    // and the unit's replies were emitted and taken in. Fails the test and
    // returns false when that takes longer than `seconds` of real time.
    bool settle(double seconds = 60.0);

    // Input, applied from the next frame on.
    void move_to(float x, float y);
    void press();
    void release();
    void set_shift(bool down);
    void set_ctrl(bool down);
    void wheel(float dy);
    void key(ImGuiKey key, bool down);
    void type(const std::string& text);
    // Hover, press, release over the point: three frames.
    void click(float x, float y);
    void double_click(float x, float y);
    // Press at `from`, move to `to` in `steps` frames, release.
    void drag(float fx, float fy, float tx, float ty, int steps = 4);

    // The rectangle a control recorded this frame under `key` (EditorApp::probe).
    std::optional<app::EditorApp::ItemRect> rect(const std::string& key) const;
    // Centre of that rectangle; fails the test when it is missing.
    ImVec2 centre(const std::string& key) const;
    // Clicks the centre of a probed item.
    void click_item(const std::string& key);

    // What the simulated unit received (oldest first) and forgetting it.
    std::vector<Bytes> unit_received() const;
    // Of those, the data sets (what was written, not the checks' requests).
    std::vector<Bytes> unit_written() const;
    void clear_unit_log();
    params::ProgramImage unit_memory() const;
    // The note-on and note-off messages among them.
    std::vector<Bytes> notes_received() const;
    // Clicks a part button ("D1" ... "DR"), lets what was queued reach the unit
    // and forgets the unit's log.
    void choose_part(const std::string& label);
    // The MIDI channel (0-15) the unit's memory gives a part (0 D1 ... 3 DR).
    uint8_t unit_part_channel(unsigned part) const;

    // Run in every frame before it starts, as the window shell does its own work.
    std::function<void(app::EditorApp&)> before_update;
    // Drawn in every frame after the editor (test windows over the editor).
    std::function<void(app::EditorApp&)> after_update;
    // What the simulated unit received since the log was last forgotten, with
    // the time each message arrived.
    std::vector<sim::Received> unit_log() const;

    app::EditorApp& app() { return *app_; }
    // This harness's ImGui context made current, and its input state.
    ImGuiIO& io();
    app::MemoryStorage storage;
    // The library's folder: a fresh temporary one, removed with the harness.
    std::filesystem::path library_folder;
    // The lock file of backups (the editor's Platform::backup_lock), in a
    // fresh temporary folder of its own, removed with the harness.
    std::filesystem::path backup_lock;
    std::shared_ptr<midi::VirtualMidi> midi;
    std::shared_ptr<audio::VirtualAudio> audio;
    std::shared_ptr<app::ScriptedDialogs> dialogs;
    std::unique_ptr<sim::VirtualUnit> unit;
    std::chrono::steady_clock::time_point now;
    HarnessOptions options;

private:
    // Posts a marker behind every command given to the worker so far and waits
    // for it, handing the events before it to the editor.
    bool through_the_worker(std::chrono::steady_clock::time_point limit);

    ImGuiContext* context_ = nullptr;
    std::unique_ptr<app::EditorApp> app_;
    std::shared_ptr<std::chrono::steady_clock::time_point> clock_;
    size_t log_skip_ = 0;
};

// An editor that has read a unit whose Analog part listens on MIDI channel 6
// (not its default 2: the channel must come from what was read), with the
// Analog part chosen. Notes played now go out on channel 6.
class PlayingAnalog : public ::testing::Test {
protected:
    static constexpr uint8_t channel = 6;
    void SetUp() override;
    static Bytes on(uint8_t note) { return {uint8_t(0x90 | channel), note, 100}; }
    static Bytes off(uint8_t note) { return {uint8_t(0x80 | channel), note, 0}; }
    UiHarness h;
};

// A plain window over the editor at `pos` holding what `draw` draws (for
// drawing controls on their own inside a harness frame).
void in_test_window(ImVec2 pos, ImVec2 size, const std::function<void()>& draw);

// Where tests draw single controls in a window of their own, and its accent.
inline constexpr app::Rgb test_accent{0x12AB34};
inline const ImVec2 test_window_pos(100.0f, 200.0f);
inline const ImVec2 test_window_size(900.0f, 500.0f);

// Bytes as "F0 41 10 ..." for messages in test failures.
std::string hex(const Bytes& bytes);

}  // namespace ui_test
