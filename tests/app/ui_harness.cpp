/*
 * Runs a complete editor one frame at a time and checks what reaches the simulated unit. The
 * constructor builds the ports, devices, unit and ImGui context once; start() replaces only the
 * editor on top of them, so the unit's memory, the storage and the clock carry over. Input helpers
 * merely change ImGuiIO, and nothing reacts until frame() runs. Two clocks are in play: the editor
 * reads one that frame() advances, while the waiting methods are bounded by real time, because the
 * MIDI worker answers in real time.
 */
#include "ui_harness.hpp"

#include <atomic>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/font_atlas.hpp"
#include "app/style.hpp"
#include "params/param_map.hpp"
#include "params/values.hpp"

namespace ui_test {

namespace {

const params::ParamMap& shared_map() {
    // Loaded once, on first use, and kept for the whole process, so the reference stays valid for
    // each harness and lookup that shares it.
    static const params::ParamMap map = params::load_param_map();
    return map;
}

}  // namespace

std::string hex(const Bytes& bytes) {
    std::string out;
    // Two hex digits and the terminator need three bytes.
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        // The space goes before each byte but the first, so there is none at the end and an empty
        // message gives an empty string.
        if (i) out += ' ';
        out += b;
    }
    return out;
}

void in_test_window(ImVec2 pos, ImVec2 size, const std::function<void()>& draw) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    // ImGui wants End for each Begin whatever Begin returned, so the result is not looked at and
    // draw runs in any case.
    ImGui::Begin("test window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
}

// The order matters: the unit needs the MIDI ports, and start() needs the devices, clock, paths
// and ImGui context to be there. The parameter has been moved from, so the body reads the member
// `options`.
UiHarness::UiHarness(HarnessOptions options_) : options(std::move(options_)) {
    midi = midi::VirtualMidi::create();
    audio = audio::VirtualAudio::create();
    audio->add_device({"Speakers", 44100.0, 0, 2});
    audio->add_device({"JD-Xi", 48000.0, 2, 2});
    audio->set_default_output("Speakers");
    dialogs = std::make_shared<app::ScriptedDialogs>();
    unit = std::make_unique<sim::VirtualUnit>(midi, shared_map());
    if (!options.unit_present) unit->vanish();
    // An hour past the epoch keeps the first reading apart from a default-constructed time_point.
    now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    static std::atomic<unsigned> harnesses{0};
    // The time separates one test run from another; the counter separates harnesses of one process
    // that read the same tick.
    library_folder = std::filesystem::temp_directory_path() /
                     ("synthdesk-ui-library-" +
                      std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
                      std::to_string(harnesses.fetch_add(1)));
    // Appending to the string makes a sibling of the library folder, not a child, which is why the
    // destructor removes it separately.
    backup_lock = std::filesystem::path(library_folder.string() + "-config") / "backup.lock";
    clock_ = std::make_shared<std::chrono::steady_clock::time_point>(now);

    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file, window positions saved by one run cannot change the layout in the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(options.width, options.height);
    io.DeltaTime = 1.0f / 60.0f;
    // Each ImGui key maps to the index of the same number, which lets key() use an ImGuiKey
    // directly as an index into KeysDown.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    // As the OpenGL backend does: large pages need more than 64k vertices per window.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    start(true);
}

// Another harness may have made its own context current, so this one is selected first, and the
// editor goes while its context still exists. The error_code overloads keep a failed removal from
// throwing out of the destructor.
UiHarness::~UiHarness() {
    ImGui::SetCurrentContext(context_);
    app_.reset();
    ImGui::DestroyContext(context_);
    std::error_code ignored;
    std::filesystem::remove_all(library_folder, ignored);
    std::filesystem::remove_all(backup_lock.parent_path(), ignored);
}

ImGuiIO& UiHarness::io() {
    ImGui::SetCurrentContext(context_);
    return ImGui::GetIO();
}

void UiHarness::restart() {
    // Saving has to come first, since start() destroys the running editor before the new one reads
    // the storage.
    app_->save(storage);
    start(true);
}

void UiHarness::start(bool with_storage) {
    ImGui::SetCurrentContext(context_);
    // The old editor is gone before its successor is built, so the two never use the same ports at
    // once.
    app_.reset();
    app::Platform platform;
    platform.midi = midi;
    platform.audio = audio;
    platform.dialogs = dialogs;
    platform.jdxi_tab = options.jdxi_tab;
    // The library opens when a test shows its page, in a folder of the test's.
    platform.library_at_start = false;
    platform.backup_lock = backup_lock;
    // The callback holds its own share of the time value: it sees each change frame() makes and
    // needs no pointer to the harness.
    auto clock = clock_;
    platform.now = [clock] { return *clock; };
    app_ = std::make_unique<app::EditorApp>(std::move(platform), with_storage ? &storage : nullptr);
    // Unless the stored settings name one.
    if (app_->session.library.folder.empty()) app_->session.library.folder = library_folder;
    app_->fonts = app::load_fonts(1.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // This call builds the font atlas, which NewFrame requires and a renderer would normally
    // trigger. The pixels themselves are not used.
    io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    app_->probing = true;
}

void UiHarness::frame(double ms) {
    // Whole microseconds: the default 16.0 ms becomes 16000.
    now += std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0));
    *clock_ = now;
    // Fetching the io also makes this harness's context current, which the ImGui calls below
    // depend on. The size is copied every frame, so a test may change `options` between frames.
    ImGuiIO& io = this->io();
    io.DisplaySize = ImVec2(options.width, options.height);
    // ImGui asserts a positive step after the first frame, so `ms` must be above zero.
    io.DeltaTime = static_cast<float>(ms / 1000.0);
    if (before_update) before_update(*app_);
    ImGui::NewFrame();
    app_->update();
    if (after_update) after_update(*app_);
    ImGui::Render();
    // A wheel turn lasts one frame, whereas buttons and keys stay down until they are released.
    io.MouseWheel = 0.0f;
}

void UiHarness::frames(int count, double ms) {
    for (int i = 0; i < count; ++i) frame(ms);
}

// The condition is tested before the time, so one that already holds costs no frame, and even a
// limit already past gets one test. Each turn sleeps about 2 ms but moves the editor's clock by 16
// ms, so the editor's time can run ahead of real time.
bool UiHarness::run_until(const std::function<bool()>& done, double seconds) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame();
    }
    return true;
}

bool UiHarness::connect_and_read() {
    // Only the start of the text is compared, as what follows it varies.
    bool done = run_until([&] { return app_->session.sound.status().text.rfind("Read everything in", 0) == 0; }, 20.0);
    // Panels fit their content one frame late: let the layout settle.
    frames(2);
    return done;
}

bool UiHarness::settle(double seconds) {
    using std::chrono::steady_clock;
    // One deadline covers all rounds together; it is not renewed when a round has to be repeated.
    const auto limit = steady_clock::now() + std::chrono::duration_cast<steady_clock::duration>(
                                                 std::chrono::duration<double>(seconds));
    const auto left = [&] { return std::chrono::duration<double>(limit - steady_clock::now()).count(); };
    // What the marker's wait brings (a Sent, say) may arm a read-back: then
    // once more, until a round finds the editor still settled. Each round
    // starts with a frame, as the last one ends with one: what was queued
    // leaves and the window shows what came.
    while (true) {
        frame();
        if (!run_until([&] { return app_->session.sound.settled(); }, left())) {
            ADD_FAILURE() << "the editor did not settle within " << seconds << " s; status: "
                          << app_->session.sound.status().text;
            return false;
        }
        // A unit that is not there receives nothing, whatever the worker does.
        if (!unit->present()) return true;
        if (!through_the_worker(limit)) {
            ADD_FAILURE() << "the worker did not reach the marker within " << seconds << " s";
            return false;
        }
        // The order follows a reply's path: out of the unit, through the ports, then into the
        // session. The drain is done by hand so that the frame after it already works with those
        // events.
        unit->flush();
        midi->flush();
        for (auto& event : app_->session.midi.drain()) app_->session.handle(event);
        frame();
        if (app_->session.sound.settled()) return true;
    }
}

bool UiHarness::through_the_worker(std::chrono::steady_clock::time_point limit) {
    // An empty Read: the worker runs it after every command posted before it
    // and answers with its ReadDone, or with "not connected" while it holds no
    // output to the unit (then nothing before it reached the unit either).
    constexpr uint64_t marker = ~uint64_t{0};
    app_->session.midi.post(midi::Read{{}, marker});
    while (std::chrono::steady_clock::now() < limit) {
        // The short wait lets the loop look at the limit again even when no event arrives.
        auto event = app_->session.midi.recv_event_for(std::chrono::milliseconds(20));
        if (!event) continue;
        // The marker's own answer ends the wait and is not passed on. A ReadDone with another
        // number belongs to the editor and falls through to handle().
        if (auto* done = std::get_if<midi::ReadDone>(&*event); done && done->read == marker) return true;
        if (auto* error = std::get_if<midi::Error>(&*event); error && error->text == midi::not_connected_text)
            return true;
        app_->session.handle(*event);
    }
    return false;
}

void UiHarness::move_to(float x, float y) { io().MousePos = ImVec2(x, y); }
void UiHarness::press() { io().MouseDown[0] = true; }
void UiHarness::release() { io().MouseDown[0] = false; }
void UiHarness::set_shift(bool down) { io().KeyShift = down; }
void UiHarness::set_ctrl(bool down) { io().KeyCtrl = down; }
void UiHarness::wheel(float dy) { io().MouseWheel += dy; }
void UiHarness::key(ImGuiKey k, bool down) { io().KeysDown[k] = down; }
void UiHarness::type(const std::string& text) { io().AddInputCharactersUTF8(text.c_str()); }

// ImGui finds clicks by comparing one frame with the last, so a press and release without a frame
// between them would go unnoticed.
void UiHarness::click(float x, float y) {
    move_to(x, y);
    frame();
    press();
    frame();
    release();
    frame();
}

// The second press comes two frames, 32 ms, after the first at the same point, well within ImGui's
// default double-click time.
void UiHarness::double_click(float x, float y) {
    click(x, y);
    press();
    frame();
    release();
    frame();
}

// Dragging x from 100 to 200 in 4 steps visits 125, 150, 175 and 200; the release then happens at
// the target.
void UiHarness::drag(float fx, float fy, float tx, float ty, int steps) {
    move_to(fx, fy);
    frame();
    press();
    frame();
    for (int i = 1; i <= steps; ++i) {
        move_to(fx + (tx - fx) * i / steps, fy + (ty - fy) * i / steps);
        frame();
    }
    release();
    frame();
}

std::optional<app::EditorApp::ItemRect> UiHarness::rect(const std::string& key) const {
    auto it = app_->probes.find(key);
    if (it == app_->probes.end()) return std::nullopt;
    return it->second;
}

ImVec2 UiHarness::centre(const std::string& key) const {
    auto r = rect(key);
    EXPECT_TRUE(r.has_value()) << "no item recorded as " << key;
    // A point far outside the window, so a click that follows the failure hits no control.
    if (!r) return ImVec2(-1000, -1000);
    return ImVec2((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
}

void UiHarness::click_item(const std::string& key) {
    ImVec2 c = centre(key);
    click(c.x, c.y);
}

std::vector<sim::Received> UiHarness::unit_log() const {
    auto log = unit->log();
    // The unit's own log is never shortened; clear_unit_log() only notes its length. With 10
    // messages and a skip of 7 the last 3 remain. The min keeps the erase in range should the log
    // be shorter than the skip.
    log.erase(log.begin(), log.begin() + std::ptrdiff_t(std::min(log_skip_, log.size())));
    return log;
}

std::vector<Bytes> UiHarness::unit_received() const {
    std::vector<Bytes> out;
    for (auto& received : unit_log()) out.push_back(std::move(received.message));
    return out;
}

std::vector<Bytes> UiHarness::unit_written() const {
    std::vector<Bytes> out;
    for (auto& m : unit_received())
        if (params::parse_data_set(m)) out.push_back(std::move(m));
    return out;
}

void UiHarness::clear_unit_log() { log_skip_ = unit->log().size(); }

params::ProgramImage UiHarness::unit_memory() const { return unit->memory(); }

std::vector<Bytes> UiHarness::notes_received() const {
    std::vector<Bytes> notes;
    // The mask drops the channel and the bit that tells note-on from note-off: 0x96 and 0x86 both
    // give 0x80, while a control change 0xB6 gives 0xA0 and is left out.
    for (auto& m : unit_received())
        if (!m.empty() && (m[0] & 0xE0) == 0x80) notes.push_back(m);
    return notes;
}

void UiHarness::choose_part(const std::string& label) {
    click_item("part:" + label);
    settle();
    clear_unit_log();
}

uint8_t UiHarness::unit_part_channel(unsigned part) const {
    const auto* channel = params::find_param(shared_map(), "part", "Channel");
    EXPECT_NE(channel, nullptr);
    const auto value = channel ? params::read_value(unit->memory(), "part" + std::to_string(part), *channel)
                               : std::nullopt;
    EXPECT_TRUE(value.has_value()) << "the unit holds no channel for part " << part;
    // 0xFF lies outside the channels 0-15, so a failed lookup cannot pass for a real channel.
    return uint8_t(value.value_or(0xFF));
}

void PlayingAnalog::SetUp() {
    // Set before the editor starts, so its first read already finds it.
    ASSERT_TRUE(h.unit->with_model([](sim::UnitModel& unit) {
        const auto* p = params::find_param(shared_map(), "part", "Channel");
        return p && params::write_value(unit.memory(), "part2", *p, channel).has_value();
    }));
    // The harness's constructor has already started an editor; this one replaces it and begins
    // with the changed channel in place.
    h.start();
    ASSERT_EQ(h.unit_part_channel(2), channel);
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    h.choose_part("AN");
    ASSERT_EQ(h.app().part, 2u);
}

}  // namespace ui_test
