// Start-up, settings, the frame's reactions to the worker's events, program
// selection, the tab bar, Save and Load, and the edit flush, through a real
// EditorApp on the simulated unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/computer_keys.hpp"
#include "app/connection.hpp"
#include "app/settings_keeper.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "app/pages/page_logic.hpp"
#include "ui_harness.hpp"
#include "util/files.hpp"

using app::StatusKind;
using app::Tab;
using ui_test::Bytes;
using ui_test::HarnessOptions;
using ui_test::UiHarness;

namespace {

// A folder for test files, removed with the fixture.
struct TempDir {
    // The process id keeps parallel runs apart and the counter keeps folders within one run apart:
    // the first ends in -0, the next in -1. A test that makes one in a loop therefore starts each
    // round with an empty folder.
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("synthdesk-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
    static inline int counter = 0;
};

// write_file_atomic returns an error only when it fails, so an empty result is success. The ASSERT
// leaves this helper alone: the calling test is marked failed but runs on.
void write_bytes(const std::filesystem::path& file, const Bytes& bytes) {
    ASSERT_FALSE(util::write_file_atomic(file, bytes).has_value());
}

// The message that selects a program, built by hand so that the editor's own encoder is not
// checked against itself. The checksum brings address and data to a multiple of 128: for D07 (65,
// 70) the sum is 225, 225 % 128 is 97, and 128 - 97 gives 31. The outer % 128 turns a result of
// 128 into 0, as a data byte must stay below 128.
Bytes program_select(uint8_t lsb, uint8_t pc) {
    return Bytes{0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x01, 0x00, 0x00, 0x04, 0x55, lsb, pc,
                 uint8_t((128 - (0x01 + 0x04 + 0x55 + lsb + pc) % 128) % 128), 0xF7};
}

// A DT1 to the JD-Xi (device 10, model 00 00 00 0E) with its checksum.
Bytes dt1(std::array<uint8_t, 4> address, const Bytes& data) {
    // The sum covers address and data but not the header. For address 18 00 02 01 with data 50 it
    // is 24 + 2 + 1 + 80 = 107, so the checksum is 21 (0x15).
    Bytes m{0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12};
    unsigned sum = 0;
    for (uint8_t b : address) m.push_back(b), sum += b;
    for (uint8_t b : data) m.push_back(b), sum += b;
    m.push_back(uint8_t((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

// Byte 7 is the command, and 0x12 marks a data set, so the editor's read requests are left out.
// The size test comes first to keep the index in range.
bool is_dt1(const Bytes& m) { return m.size() > 8 && m[0] == 0xF0 && m[7] == 0x12; }

// The unit is missing at the start, but the harness still owns one: a test can bring it in later
// with unit->reappear().
HarnessOptions offline() {
    HarnessOptions options;
    options.unit_present = false;
    return options;
}

}  // namespace

TEST(EditorStartUp, FirstStartTakesTheDefaults) {
    UiHarness h;
    auto& app = h.app();
    // Read before any frame is run, because the result of the search would replace this text.
    EXPECT_EQ(app.session.sound.status().text, "Looking for the JD-Xi…");
    EXPECT_EQ(app.session.sound.status().kind, StatusKind::plain);
    // The default output and the MIDI inputs arrive within the first frames.
    // (A generous bound: under wine on a loaded machine a thread can start late.)
    ASSERT_TRUE(h.run_until([&] { return !app.default_output_pending && !app.midi_in_pending; }, 60.0));
    EXPECT_EQ(app.tab, Tab::Program);
    EXPECT_FLOAT_EQ(app.gain, 0.8f);
    EXPECT_TRUE(app.thru_to_part);
    EXPECT_EQ(app.thru_port, "");
    EXPECT_FALSE(app.mon_on);
    EXPECT_EQ(app.out_dev, "Speakers");
    EXPECT_EQ(app.outputs.front(), "Speakers");
    // All three must be empty: no monitor running, none being opened and no error left from an
    // attempt.
    EXPECT_FALSE(app.session.monitor.monitor || app.session.monitor.opening || app.session.monitor.error);
}

TEST(EditorStartUp, NoDefaultOutputLeavesTheMenuEmpty) {
    UiHarness h;
    // This has to be set before start(), which begins the search for the default output.
    h.audio->set_default_output(std::nullopt);
    h.start(false);
    EXPECT_EQ(h.app().out_dev, "");
    EXPECT_TRUE(h.app().outputs.empty());
    // The listing arrives later and fills the menu.
    ASSERT_TRUE(h.run_until([&] { return !h.app().outputs_pending; }));
    EXPECT_EQ(h.app().outputs, (std::vector<std::string>{"Speakers", "JD-Xi"}));
}

// Stored text is read leniently: a value that cannot be used falls back to its default and does
// not stop the start.
TEST(EditorStartUp, StoredSettingsAreReadByTheirRules) {
    struct Case {
        std::map<std::string, std::string> stored;
        float gain;
        bool thru_to_part;
        std::string out_dev;
    };
    // A gain has to be a number from end to end, so "loud", "nan" and "0.5x" all give the default
    // 0.8, while a real number out of range is clamped: 7 becomes 1.5 and -2 becomes 0. For
    // thru_to_part only "0" switches it off; "false" and an empty text leave it on.
    const Case cases[] = {
        {{{"gain", "1"}, {"thru_to_part", "0"}, {"out_dev", "JD-Xi"}}, 1.0f, false, "JD-Xi"},
        {{{"gain", "0.25"}, {"thru_to_part", "false"}}, 0.25f, true, "Speakers"},
        {{{"gain", "loud"}, {"thru_to_part", ""}}, 0.8f, true, "Speakers"},
        {{{"gain", "7"}}, 1.5f, true, "Speakers"},     // brought into the slider's range
        {{{"gain", "-2"}}, 0.0f, true, "Speakers"},
        {{{"gain", "nan"}}, 0.8f, true, "Speakers"},
        {{{"gain", "0.5x"}}, 0.8f, true, "Speakers"},
    };
    for (const auto& c : cases) {
        UiHarness h;
        // The values must be in place before start(true), which reads them.
        h.storage.values = c.stored;
        h.start(true);
        // Rows without a stored output get "Speakers" from the default output, which arrives some
        // frames later.
        ASSERT_TRUE(h.run_until([&] { return !h.app().default_output_pending; }));
        // The map is sorted and every row has a gain, so the first entry named in a failure is the
        // gain text.
        EXPECT_FLOAT_EQ(h.app().gain, c.gain) << c.stored.begin()->second;
        EXPECT_EQ(h.app().thru_to_part, c.thru_to_part);
        EXPECT_EQ(h.app().out_dev, c.out_dev);
    }
}

TEST(EditorStartUp, TabFromTheVariableOrTheStore) {
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> stored;
        bool with_storage;
        Tab tab;
    };
    // The variable wins whenever it is set, even with a name that matches no tab. The store is
    // asked only when the variable is unset and storage is in use, and a name it does not know
    // gives the Program tab.
    const Case cases[] = {
        {"Drums", "Effects", true, Tab::Drums},
        {"drums", "Effects", true, Tab::Program},  // case matters, and the store is not consulted
        {std::nullopt, "Effects", true, Tab::Effects},
        {std::nullopt, "Effects", false, Tab::Program},
        {std::nullopt, "Nowhere", true, Tab::Program},
        {"System", std::nullopt, false, Tab::System},
    };
    for (const auto& c : cases) {
        HarnessOptions options;
        options.jdxi_tab = c.variable;
        UiHarness h(options);
        // The value is stored even for rows that start without storage, which proves that such a
        // start does not look at it.
        if (c.stored) h.storage.values["tab"] = *c.stored;
        h.start(c.with_storage);
        EXPECT_EQ(h.app().tab, c.tab) << c.variable.value_or("(unset)") << " / " << c.stored.value_or("(none)");
    }
}

TEST(EditorStartUp, StoredThruPortIsListedAndOpened) {
    UiHarness h;
    auto keyboard = h.midi->add_source("Keystation 49");
    h.storage.values["thru_port"] = "Keystation 49";
    h.start(true);
    // The stored name is taken over at once, before the ports have been listed. Listing the port
    // and opening it come later and are waited for separately below.
    EXPECT_EQ(h.app().thru_port, "Keystation 49");
    ASSERT_TRUE(h.run_until([&] { return !h.app().midi_in_pending; }));
    EXPECT_NE(std::find(h.app().midi_in_ports.begin(), h.app().midi_in_ports.end(), "Keystation 49"),
              h.app().midi_in_ports.end());
    // thru_port is what the user chose; thru_port_name() tells what the MIDI side has open. Only
    // the second shows that the port was really opened.
    ASSERT_TRUE(h.run_until([&] { return h.app().session.midi.thru_port_name() == "Keystation 49"; }));
}

TEST(EditorSettings, SavedInOrderAndReadBack) {
    UiHarness h;
    auto& app = h.app();
    // Each value differs from the first-start default, so a setting that is not saved or not read
    // back shows up after the restart.
    app.tab = Tab::Analog;
    app.gain = 1.0f;
    app.thru_to_part = false;
    app.part_follows_page = false;
    app.thru_port = "Keys";
    app.out_dev = "JD-Xi";
    app.mon_on = true;
    app.session.library.folder = std::filesystem::path("/music/jd-xi library");
    app::MemoryStorage out;
    app.save(out);
    // Comparing the whole map also catches a key too many. Switches are stored as "1" and "0".
    EXPECT_EQ(out.values, (std::map<std::string, std::string>{{"tab", "Analog"},
                                                              {"mon_on", "1"},
                                                              {"out_dev", "JD-Xi"},
                                                              {"gain", "1"},
                                                              {"thru_port", "Keys"},
                                                              {"thru_to_part", "0"},
                                                              {"part_follows_page", "0"},
                                                              {"library_dir", "/music/jd-xi library"}}));
    // A restart takes them back, but the monitor always starts off.
    h.storage = out;
    // start(true) stands for the restart. From here on the test asks h.app() again and no longer
    // uses the reference taken before it.
    h.start(true);
    EXPECT_EQ(h.app().tab, Tab::Analog);
    EXPECT_FLOAT_EQ(h.app().gain, 1.0f);
    EXPECT_FALSE(h.app().thru_to_part);
    EXPECT_FALSE(h.app().part_follows_page);
    EXPECT_EQ(h.app().thru_port, "Keys");
    EXPECT_EQ(h.app().out_dev, "JD-Xi");
    EXPECT_FALSE(h.app().mon_on);
    // The stored "1" must not only leave the box unticked: no audio may have begun to open either.
    EXPECT_FALSE(h.app().session.monitor.opening.has_value());
    EXPECT_EQ(h.app().session.library.folder, std::filesystem::path("/music/jd-xi library"));
}

// 0.1f and 0.33f have no exact binary form, so printing all their digits would give a long tail.
// The short text must still parse back to the same float.
TEST(EditorSettings, GainIsWrittenInItsShortestForm) {
    const std::pair<float, const char*> cases[] = {{0.8f, "0.8"}, {1.0f, "1"}, {1.5f, "1.5"}, {0.0f, "0"},
                                                   {0.1f, "0.1"}, {0.33f, "0.33"}};
    for (auto [gain, text] : cases) {
        EXPECT_EQ(app::gain_text(gain), text);
        EXPECT_FLOAT_EQ(app::parse_gain(std::string(text)), gain);
    }
}

TEST(EditorSettings, FileStoreSurvivesARestartAndBadFiles) {
    TempDir dir;
    // The Synthdesk folder does not exist yet, so the first flush has to create it along with the
    // file.
    auto file = dir.path / "Synthdesk" / "settings.json";
    {
        app::FileStorage store(file);
        EXPECT_EQ(store.load(), "");  // no file yet: defaults, nothing to say
        store.set("tab", "Drums");
        // Quotes have to be escaped in JSON and the umlaut is more than one byte in UTF-8, so this
        // name tests both on the way out and back.
        store.set("out_dev", "Büro \"Speakers\"");
        ASSERT_FALSE(store.flush().has_value());
    }
    // A new object has nothing in memory, so what it returns can only come from the file.
    app::FileStorage again(file);
    EXPECT_EQ(again.load(), "");
    EXPECT_EQ(again.get("tab"), std::optional<std::string>("Drums"));
    EXPECT_EQ(again.get("out_dev"), std::optional<std::string>("Büro \"Speakers\""));

    // Text that is not JSON, JSON that is not an object, and an empty file. Unlike a missing file,
    // each must give a message, and none may leave values behind.
    for (const std::string broken : {"{not json", "[1,2]", ""}) {
        write_bytes(file, Bytes(broken.begin(), broken.end()));
        app::FileStorage store(file);
        EXPECT_NE(store.load(), "") << broken;
        EXPECT_TRUE(store.values.empty());
    }
}

// The window saves its settings every 30 s of its clock, not before.
TEST(EditorSettings, SavedEveryThirtySecondsOfTheEditorsClock) {
    TempDir dir;
    const auto file = dir.path / "Synthdesk" / "settings.json";
    app::FileStorage store(file);
    ASSERT_EQ(store.load(), "");
    UiHarness h;
    app::SettingsKeeper keeper(h.app(), store);
    // The keeper works on both sides of a frame, so both hooks are needed. They hold references to
    // the keeper and must not run after it is gone.
    h.before_update = [&](app::EditorApp& app) { keeper.before_frame(app); };
    h.after_update = [&](app::EditorApp& app) { keeper.after_frame(app); };
    // A fresh store is loaded on each call, so this tells what is on the disk and not what the
    // keeper's store has in memory.
    auto saved_tab = [&]() -> std::optional<std::string> {
        app::FileStorage again(file);
        again.load();
        return again.get("tab");
    };
    h.app().tab = Tab::Drums;
    // 29 frames of 1000 ms and one of 999 ms make 29,999 ms, one short of the limit; the next
    // frame of 1 ms reaches 30,000.
    h.frames(29, 1000.0);
    h.frame(999.0);
    EXPECT_FALSE(std::filesystem::exists(file)) << "saved before 30 s";
    h.frame(1.0);
    EXPECT_EQ(saved_tab(), "Drums");

    // The second wait is counted from the first save. The tab is changed right at its start, so an
    // early save would show as "Effects".
    h.app().tab = Tab::Effects;
    h.frames(29, 1000.0);
    h.frame(999.0);
    EXPECT_EQ(saved_tab(), "Drums") << "saved again before another 30 s";
    h.frame(1.0);
    EXPECT_EQ(saved_tab(), "Effects");
}

// Settings that cannot be written are said once in the window's status, not
// at every save after. (A file stands where the folder should be: a read-only
// folder would not stop a root user.)
TEST(EditorSettings, AFailedSaveIsSaidOnceInTheWindow) {
    TempDir dir;
    write_bytes(dir.path / "Synthdesk", Bytes{'x'});
    const auto file = dir.path / "Synthdesk" / "settings.json";
    app::FileStorage store(file);
    // A missing settings file is no error, so loading says nothing here although saving is bound
    // to fail.
    ASSERT_EQ(store.load(), "");
    UiHarness h;
    // The read is finished first, so that its own status lines do not cover the warning looked for
    // below.
    ASSERT_TRUE(h.connect_and_read());
    app::SettingsKeeper keeper(h.app(), store);
    std::vector<std::string> said;
    // before_frame returns the warning only when there is one to give, so the size of this list is
    // the number of times it was said.
    h.before_update = [&](app::EditorApp& app) {
        if (auto warning = keeper.before_frame(app)) said.push_back(*warning);
    };
    h.after_update = [&](app::EditorApp& app) { keeper.after_frame(app); };
    h.frames(30, 1000.0);  // the save at 30 s fails
    // The warning comes out of before_frame, so a save that fails at the end of one frame needs
    // another frame to be told.
    h.frame();
    const auto& status = h.app().session.sound.status();
    EXPECT_EQ(status.kind, StatusKind::error);
    // The reason in the middle comes from the system and may differ, so only the start and the
    // path at the end are compared.
    EXPECT_EQ(status.text.rfind("Settings not saved: ", 0), 0u) << status.text;
    EXPECT_TRUE(status.text.ends_with(" (" + file.string() + ").")) << status.text;

    // The next saves fail too, and say nothing more.
    h.app().session.sound.set_status(StatusKind::success, "Read everything in 1.0 s.");
    // 90 seconds hold three more saves. The status was replaced just before, so a repeated warning
    // would be seen.
    h.frames(90, 1000.0);
    EXPECT_EQ(h.app().session.sound.status().text, "Read everything in 1.0 s.");
    EXPECT_EQ(said.size(), 1u);
}

TEST(EditorEvents, EachEventSetsItsStatus) {
    UiHarness h(offline());
    auto& app = h.app();
    struct Case {
        midi::MidiEvent event;
        std::string status;
        StatusKind kind;
    };
    // ReadDone's first list names every area that failed, and the second names those among them
    // whose reply came but was not valid. The text splits them: Effect 1, Analog and Effect 2 with
    // Analog in the second list become "no reply for: Effect 1, Effect 2" and "no valid reply for:
    // Analog". Seconds are shown with one decimal, so 2.04 reads 2.0.
    const Case cases[] = {
        {midi::NotFound{}, "No JD-Xi found. Is it on and connected over USB?", StatusKind::error},
        {midi::Progress{"Reading… 3 / 66"}, "Reading… 3 / 66", StatusKind::plain},
        {midi::Sent{12}, "Sent 12 blocks. Reading back to check…", StatusKind::plain},
        {midi::Error{"Could not open the input: error creating MIDI input port"},
         "Could not open the input: error creating MIDI input port", StatusKind::error},
        {midi::ReadDone{{}, {}, false, 2.04f, 0}, "Read everything in 2.0 s.", StatusKind::success},
        {midi::ReadDone{{"Drum key 40", "Effect 1"}, {}, false, 5.0f, 0}, "Read, but no reply for: Drum key 40, Effect 1",
         StatusKind::error},
        // A reply that came with a wrong checksum is not the same as silence.
        {midi::ReadDone{{"Analog"}, {"Analog"}, false, 5.0f, 0},
         "Read, but no valid reply for: Analog", StatusKind::error},
        {midi::ReadDone{{"Effect 1", "Analog", "Effect 2"}, {"Analog"}, false, 5.0f, 0},
         "Read, but no reply for: Effect 1, Effect 2; no valid reply for: Analog", StatusKind::error},
        {midi::Disconnected{"The sound server stopped."}, "The sound server stopped.", StatusKind::error},
    };
    // One editor takes all the events in turn, with no frame in between, so each status has to
    // replace the one before it, its kind included.
    for (const auto& c : cases) {
        app.session.handle(c.event);
        EXPECT_EQ(app.session.sound.status().text, c.status);
        EXPECT_EQ(app.session.sound.status().kind, c.kind) << c.status;
    }
}

TEST(EditorEvents, DataFillsTheImageAndMovesTheNameBuffer) {
    UiHarness h(offline());
    auto& app = h.app();
    // The generation number is how a change to one area is noticed. Data for one area must move
    // its own number and leave the others alone.
    const uint64_t an_before = app.session.sound.generation("an");
    const uint64_t d1c_before = app.session.sound.generation("d1c");
    const auto& area = params::area_by_id(*app.session.params, "an");
    app.session.handle(midi::Data{area.address.linear(), Bytes{'B', 'A', 'S', 'S'}});
    ASSERT_NE(app.session.image().get("an"), nullptr);
    // Only four bytes of the block have arrived, so only the first four letters of the name can be
    // compared.
    EXPECT_EQ(params::area_name(app.session.image(), *app.session.params, "an").substr(0, 4), "BASS");
    EXPECT_NE(app.session.sound.generation("an"), an_before);
    EXPECT_EQ(app.session.sound.generation("d1c"), d1c_before);
    // Nowhere in the map: dropped.
    app.session.handle(midi::Data{0x7F7F7F0, Bytes{1}});
    // The one area is "an" from above; the stray byte must not have created another.
    EXPECT_EQ(app.session.image().areas.size(), 1u);
}

TEST(EditorEvents, ReadDoneFollowsTheSetupArea) {
    struct Case {
        uint8_t lsb, pc;
        std::optional<std::pair<unsigned, unsigned>> program;
    };
    // Each lsb covers two banks of 64 programs, and the pc picks the half: 65 stands for C and D,
    // and 70 is 64 + 6, so 65/70 is bank 3, program 6, or D07. 64 and 65 give banks A to D, 0 and
    // 1 give E to H. Another lsb, or a pc above 127, names no program.
    const Case cases[] = {
        {64, 0, std::pair{0u, 0u}},  {64, 127, std::pair{1u, 63u}}, {65, 70, std::pair{3u, 6u}},
        {0, 5, std::pair{4u, 5u}},   {1, 64, std::pair{7u, 0u}},    {2, 5, std::nullopt},
        {64, 128, std::nullopt},
    };
    for (const auto& c : cases) {
        UiHarness h(offline());
        auto& app = h.app();
        // The unit first reports C10 (a read shows it), then the case.
        const auto& setup = params::area_by_id(*app.session.params, "setup");
        // The two bytes at offset 5 are the lsb and the pc. 65/9 gives bank 2, program 9, a choice
        // that none of the cases has, so menus that stay put can be told from menus that follow.
        app.session.handle(midi::Data{setup.address.linear() + 5, Bytes{65, 9}});
        app.session.handle(midi::ReadDone{{}, {}, false, 1.0f, 0});
        app.session.handle(midi::Data{setup.address.linear() + 5, Bytes{c.lsb, c.pc}});
        EXPECT_EQ(app::setup_to_program(app.session.image()), c.program) << int(c.lsb) << "/" << int(c.pc);
        // The menus follow the Setup area when a read ends, so the second ReadDone is needed after
        // the new bytes.
        app.session.handle(midi::ReadDone{{}, {}, false, 1.0f, 0});
        auto expect = c.program.value_or(std::pair{2u, 9u});  // unknown: the menus keep their values
        EXPECT_EQ(app.session.sound.bank(), expect.first);
        EXPECT_EQ(app.session.sound.program(), expect.second);
    }
}

TEST(EditorConnection, ConnectsReadsAndFillsTheImage) {
    UiHarness h;
    std::vector<std::string> seen;
    ASSERT_TRUE(h.run_until([&] {
        // A status is noted only when it differs from the last one, which gives the order of the
        // messages without one entry per frame.
        if (seen.empty() || seen.back() != h.app().session.sound.status().text) seen.push_back(h.app().session.sound.status().text);
        return h.app().session.sound.status().text.rfind("Read everything in", 0) == 0;
    }, 20.0));
    EXPECT_EQ(seen.front(), "Looking for the JD-Xi…");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Connected to JD-Xi. Reading…"), seen.end());
    EXPECT_EQ(h.app().session.sound.status().kind, StatusKind::success);
    // The whole image is compared, so an area that is missing or wrong fails here even though the
    // status reports success.
    EXPECT_EQ(h.app().session.image(), h.unit_memory());
    EXPECT_EQ(h.app().session.sound.connected(), std::optional<std::string>("JD-Xi"));
    // The program box and the program line follow the unit.
    EXPECT_EQ(params::area_name(h.app().session.image(), *h.app().session.params, "prog"), "SIM PROGRAM");
}

TEST(EditorConnection, NoUnitThenConnectButtonFindsIt) {
    UiHarness h(offline());
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.status().kind == StatusKind::error; }));
    EXPECT_EQ(h.app().session.sound.status().text, "No JD-Xi found. Is it on and connected over USB?");
    // The error may have arrived after the last picture was built; one more frame lays out the
    // Connect button.
    h.frame();
    ASSERT_TRUE(h.rect("connect").has_value());
    // The unit has to be back before the click, as the click is what starts the new search here.
    h.unit->reappear();
    h.click_item("connect");
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    h.frame();
    EXPECT_FALSE(h.rect("connect").has_value());  // only while not connected
}

// The unit switched off is noticed without an edit; once it is back the
// editor reads it again by itself.
TEST(EditorConnection, UnitGoneBringsConnectBackAndItsReturnIsRead) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    h.unit->vanish();
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.status().text == "The JD-Xi went away."; }));
    EXPECT_EQ(h.app().session.sound.status().kind, StatusKind::error);
    EXPECT_FALSE(h.app().session.connected());
    h.frame();
    EXPECT_TRUE(h.rect("connect").has_value());

    // The log is emptied while the unit is away, so anything in it at the end was sent after the
    // return, and without a click.
    h.clear_unit_log();
    h.unit->reappear();
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    EXPECT_EQ(h.app().session.sound.connected(), std::optional<std::string>("JD-Xi"));
    EXPECT_FALSE(h.unit_received().empty());
}

// The light beside the maker's name always tells how the editor stands with
// the unit: found, silent, gone, back.
TEST(EditorConnection, TheLightFollowsTheUnit) {
    UiHarness h;
    // A frame runs first so that waiting events are handled; the text is then worked out from the
    // link state and the port name, not read from the screen.
    auto light = [&] {
        h.frame();
        return app::link_look(h.app().session.sound.link(), h.app().session.sound.port()).text;
    };
    ASSERT_TRUE(h.connect_and_read());
    EXPECT_TRUE(h.rect("link").has_value());
    EXPECT_EQ(light(), "Connected: JD-Xi");

    // A unit that answers nothing: the read ends at once with a plain word.
    sim::Faults silent;
    // The unit stays connected but its replies are dropped, which is a different state from being
    // unplugged: the light must say "does not answer" and not "went away".
    silent.drop.all = true;
    h.unit->set_faults(silent);
    // Emptied before the click so that the count below covers this read alone.
    h.clear_unit_log();
    h.click_item("read");
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.status().text == model::does_not_answer_text; }, 20.0))
        << h.app().session.sound.status().text;
    EXPECT_EQ(h.app().session.sound.status().kind, StatusKind::error);
    EXPECT_EQ(light(), "JD-Xi does not answer");
    // Three attempts at the first area and one request for the next, not 66
    // areas' worth (about 100 s).
    EXPECT_EQ(h.unit_received().size(), 4u);

    // An empty set of faults lets the unit answer again. It was connected all along, so a click on
    // Read is enough.
    h.unit->set_faults({});
    h.click_item("read");
    ASSERT_TRUE(h.connect_and_read());
    EXPECT_EQ(light(), "Connected: JD-Xi");

    h.unit->vanish();
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.status().text == "The JD-Xi went away."; }));
    EXPECT_EQ(light(), "JD-Xi went away");
    h.unit->reappear();
    ASSERT_TRUE(h.run_until([&] { return h.app().session.connected(); }, 20.0));
    EXPECT_EQ(light(), "Connected: JD-Xi");
}

// With nothing read and no unit, the page says what to do instead of showing
// empty controls; once the unit is there the page is back.
TEST(EditorConnection, FirstStartWithoutAUnitSaysWhatToDo) {
    UiHarness h(offline());
    // The link state is waited for, as the hint on the page depends on it.
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.link() == model::Link::not_found; }));
    h.frame();
    EXPECT_TRUE(h.rect("first_connect").has_value());
    EXPECT_EQ(app::link_look(h.app().session.sound.link(), h.app().session.sound.port()).text, "No JD-Xi found");
    h.unit->reappear();
    h.click_item("first_connect");
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    h.frame();
    EXPECT_FALSE(h.rect("first_connect").has_value());
    // Probes whose names start with "card:" belong to the page's normal content, so finding one
    // shows that the controls have replaced the hint.
    EXPECT_TRUE(std::ranges::any_of(h.app().probes, [](const auto& p) { return p.first.starts_with("card:"); }))
        << "the page is back";
}

TEST(EditorProgramSelect, PreviousAndNextWrapAcrossBanks) {
    struct Case {
        unsigned bank, program;
        const char* button;
        unsigned want_bank, want_program;
    };
    // The programs form one ring of 8 banks of 64, 512 in all. A01 is place 0, and one step back
    // is place 511, which is 7 * 64 + 63, or H64. The last row stays inside a bank, where the bank
    // must not move.
    const Case cases[] = {
        {0, 0, "prev", 7, 63},  // A01 -> H64
        {7, 63, "next", 0, 0},  // H64 -> A01
        {1, 63, "next", 2, 0},  // B64 -> C01
        {3, 10, "prev", 3, 9},
    };
    // The unit stays plugged in and the worker connected: only the editor
    // believes it gone, so anything it sent would arrive.
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    // The event is handed straight to the session, so only the editor's view changes.
    h.app().session.handle(midi::NotFound{});
    h.frame();
    h.clear_unit_log();
    for (const auto& c : cases) {
        h.app().session.sound.choose(c.bank, c.program);
        h.click_item(c.button);
        EXPECT_EQ(h.app().session.sound.bank(), c.want_bank);
        EXPECT_EQ(h.app().session.sound.program(), c.want_program);
    }
    // Not connected: only the shown choice moves.
    h.frames(30, 16);
    EXPECT_FALSE(h.app().session.sound.reading());
    ASSERT_TRUE(h.settle());
    // gtest builds the message only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(h.unit_received().empty()) << ui_test::hex(h.unit_received().front());
}

TEST(EditorProgramSelect, SelectSendsAndReadsTheNewProgram) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    h.clear_unit_log();
    // choose() moves only the menus; the selection is sent by the click.
    h.app().session.sound.choose(3, 6);  // D07
    h.click_item("select");
    EXPECT_EQ(h.app().session.sound.status().text, "Selecting D07…");
    // The window asks for the frame that sends the read: an idle window
    // builds no frame of its own accord.
    EXPECT_TRUE(h.app().frame_requested());
    // The read is due 350 ms after the selection, so the window must not sleep longer than that,
    // give or take a millisecond of rounding.
    EXPECT_LE(h.app().next_frame_ms(), 351);
    ASSERT_TRUE(h.settle());
    auto got = h.unit_received();
    ASSERT_FALSE(got.empty());
    // Bank 3, program 6 is place 198 in the ring; 198 / 128 is 1 and leaves 70, which gives lsb 64
    // + 1 = 65 and pc 70. It must be the first message, ahead of the requests that read the new
    // program.
    EXPECT_EQ(ui_test::hex(got.front()), ui_test::hex(program_select(65, 70)));
    // The read 350 ms later brings the unit's Setup area, which names D07.
    ASSERT_TRUE(h.connect_and_read());
    EXPECT_EQ(app::program_label(h.app().session.sound.bank(), h.app().session.sound.program()), "D07");
    EXPECT_EQ(app::setup_to_program(h.app().session.image()), (std::optional<std::pair<unsigned, unsigned>>{{3u, 6u}}));
}

TEST(EditorTabs, ClickingATabShowsItsPage) {
    UiHarness h(offline());
    h.frame();
    // Program comes last although it is the start page, so the click on it is a real change and
    // its tab is the selected one when it is measured below.
    for (const char* name : {"Drums", "D2", "System", "Program"}) {
        h.click_item(std::string("tab:") + name);
        EXPECT_EQ(app::tab_info(h.app().tab).stored, std::string(name));
    }
    auto a = *h.rect("tab:Program");
    EXPECT_FLOAT_EQ(a.x1 - a.x0, 118.0f);
    EXPECT_FLOAT_EQ(a.y1 - a.y0, 32.0f);
}

TEST(EditorTabs, SelectedFillMovesTowardThePageColour) {
    // The exact colour is compared, so a change to either colour or to the way the mix rounds
    // shows up here.
    EXPECT_EQ(app::mix(app::tab_info(Tab::Program).colour, app::colour::page_fill, 0.84), app::Rgb{0x371813});
}

TEST(EditorFiles, SaveWritesTheProgramAndClearsEdited) {
    TempDir dir;
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    const auto* cutoff = params::find_param(*h.app().session.params, "analog", "Cutoff");
    // An edit before saving serves two checks: the flag has something to clear, and the file can
    // be seen to hold the new value.
    ASSERT_TRUE(h.app().session.sound.set_param("an", *cutoff, 99));
    auto target = dir.path / "mine.syx";
    h.dialogs->answers.push_back(target);
    h.click_item("save");
    // The suggested name comes from the program's own name, with the space turned into a hyphen.
    EXPECT_EQ(h.dialogs->suggested, std::vector<std::string>{"SIM-PROGRAM.syx"});
    EXPECT_EQ(h.dialogs->filters.back().name, "SysEx");
    EXPECT_EQ(h.dialogs->filters.back().extension, "syx");
    EXPECT_EQ(h.app().session.sound.status().text, "Saved " + target.string());
    EXPECT_EQ(h.app().session.sound.status().kind, StatusKind::success);
    EXPECT_FALSE(h.app().session.sound.edited());
    // The file holds the unit's memory, edit included: one DT1 per program
    // block in the map's order, each the whole block.
    ASSERT_TRUE(h.settle());
    const auto unit = h.unit_memory();
    const auto& map = *h.app().session.params;
    ASSERT_EQ(params::read_value(unit, "an", *cutoff), 99);
    // Both lists keep their order. Comparing them at the end finds a block that is missing,
    // written twice or out of place, which the checks inside the loop would let through.
    std::vector<std::string> blocks_in_file, program_blocks;
    for (const auto& area : map.areas)
        if (params::is_program_area(area)) program_blocks.push_back(area.id);
    const auto saved = util::read_file(target);
    ASSERT_TRUE(saved.bytes.has_value()) << saved.error;
    for (const auto& message : params::cut_segments(*saved.bytes)) {
        const auto set = params::parse_data_set(message);
        ASSERT_TRUE(set.has_value()) << ui_test::hex(message);
        const auto* area = params::area_at(map, set->address);
        // area_at() finds the area an address falls in; comparing the start address as well
        // demands that the message begins at the block's first byte.
        ASSERT_TRUE(area && area->address.linear() == set->address) << ui_test::hex(message);
        ASSERT_NE(unit.get(area->id), nullptr) << area->id;
        EXPECT_EQ(set->data, *unit.get(area->id)) << area->id;
        blocks_in_file.push_back(area->id);
    }
    EXPECT_EQ(blocks_in_file, program_blocks);

    // Cancelled: nothing changes.
    ASSERT_TRUE(h.app().session.sound.set_param("an", *cutoff, 98));
    h.click_item("save");
    EXPECT_TRUE(h.app().session.sound.edited());
    EXPECT_EQ(h.app().session.sound.status().text, "Saved " + target.string());

    // A folder that cannot be written.
    h.dialogs->answers.push_back(dir.path / "missing" / "x.syx");
    h.click_item("save");
    EXPECT_EQ(h.app().session.sound.status().kind, StatusKind::error);
    EXPECT_EQ(h.app().session.sound.status().text.rfind("Could not save: ", 0), 0u) << h.app().session.sound.status().text;
}

TEST(EditorFiles, SaveNeedsTheProgramArea) {
    UiHarness h(offline());
    h.frame();
    // A path is ready in case the dialog opens, but the empty list of suggested names shows that
    // it was not asked for.
    h.dialogs->answers.push_back(std::filesystem::path("/tmp/never.syx"));
    h.click_item("save");  // disabled: the image has no program yet
    EXPECT_TRUE(h.dialogs->suggested.empty());
}

TEST(EditorFiles, LoadWhileOfflineMergesAndSaysSo) {
    TempDir dir;
    UiHarness h(offline());
    // A second harness, with a unit, supplies a complete program for the file, as the offline one
    // has nothing read.
    UiHarness source;
    ASSERT_TRUE(source.connect_and_read());
    auto file = dir.path / "prog.syx";
    write_bytes(file, params::syx_bytes(source.app().session.image(), *source.app().session.params));
    // Old text is planted in the cache of the name box; the frame after the load must replace it
    // with the loaded name.
    h.app().text_cache["prog"].text = "old text";
    h.dialogs->answers.push_back(file);
    h.frame();
    h.click_item("load");
    EXPECT_EQ(h.app().session.sound.status().text, "Loaded 64 blocks (not connected, so nothing was sent).");
    EXPECT_EQ(h.app().session.sound.status().kind, StatusKind::success);
    // Only the program areas are compared. The file holds 64 blocks, while a full read also covers
    // areas outside the program.
    EXPECT_EQ(params::program_snapshot(h.app().session.image(), *h.app().session.params),
              params::program_snapshot(source.unit_memory(), *source.app().session.params));
    h.frame();
    EXPECT_NE(h.app().text_cache["prog"].text, "old text");
}

TEST(EditorFiles, LoadFailuresLeaveTheImage) {
    TempDir dir;
    UiHarness h(offline());
    auto foreign = dir.path / "other.syx";
    // The message is well formed and its checksum is right: 0x18 + 1 is 25, and 128 - 25 is 103
    // (0x67). Only the model byte, 0F in place of 0E, makes it foreign, so it is the model check
    // that has to refuse it.
    write_bytes(foreign, Bytes{0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0F, 0x12, 0x18, 0, 0, 0, 1, 0x67, 0xF7});
    // The texts are matched from the start, because the reason after "Could not read: " comes from
    // the system.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {foreign, "That file has no JD-Xi data in it."},
        {dir.path / "absent.syx", "Could not read: "},
    };
    h.frame();
    for (const auto& [file, status] : cases) {
        h.dialogs->answers.push_back(file);
        h.click_item("load");
        EXPECT_EQ(h.app().session.sound.status().text.rfind(status, 0), 0u) << h.app().session.sound.status().text;
        EXPECT_EQ(h.app().session.sound.status().kind, StatusKind::error);
        EXPECT_TRUE(h.app().session.image().areas.empty());
    }
}

// A file loaded while connected is sent and read back; the status says what
// the check found and what the file did not hold.
TEST(EditorFiles, LoadWhileConnectedSendsAndVerifies) {
    struct Case {
        const char* what;
        // The file, from the unit's program with names changed.
        std::function<Bytes(params::ProgramImage& program, const params::ParamMap& map)> file;
        // The name the unit itself must hold for the Analog part afterwards.
        const char* analog_name;
        std::string status;
    };
    const Case cases[] = {
        {"a whole program with every name changed",
         [](params::ProgramImage& program, const params::ParamMap& map) {
             params::write_area_name(program, map, "prog", "LOADED");
             params::write_area_name(program, map, "an", "NEW BASS");
             return params::syx_bytes(program, map);
         },
         "NEW BASS", "Sent and verified: the JD-Xi holds exactly the file."},
        // The rest of the program stays as the unit had it, and the status says so.
        {"the Analog block alone",
         [](params::ProgramImage& program, const params::ParamMap& map) {
             // Should the block be missing, the file is left empty, and the load then fails the
             // case.
             params::write_area_name(program, map, "an", "SHORT");
             return params::area_data_set(program, map.areas, "an").value_or(Bytes{});
         },
         "SHORT",
         "Sent and verified: the JD-Xi holds exactly the file. (63 of the 64 program blocks are not in the file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        UiHarness h;
        ASSERT_TRUE(h.connect_and_read());
        // The names are changed in a copy, so the editor still shows the old ones and the new ones
        // can reach the unit only through the file.
        params::ProgramImage program = h.app().session.image();
        auto file = dir.path / "loaded.syx";
        write_bytes(file, c.file(program, *h.app().session.params));
        h.dialogs->answers.push_back(file);
        h.click_item("load");
        // The wait ends at any result that begins with "Sent and", good or bad; the exact
        // comparison after it then shows the full text when it is wrong.
        ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.status().text.rfind("Sent and", 0) == 0; }, 30.0))
            << h.app().session.sound.status().text;
        EXPECT_EQ(h.app().session.sound.status().text, c.status);
        EXPECT_EQ(params::area_name(h.unit_memory(), *h.app().session.params, "an"), c.analog_name);
    }
}

// What the unit receives of a loaded file: its messages in the file's order,
// 40 ms apart, then Program Common's Vocal Effect byte once more.
TEST(EditorFiles, ALoadedFileReachesTheUnitInItsOrderWithPauses) {
    // The addresses are out of order on purpose, with 19 before 18, so sending them sorted by
    // address would fail. In the second message the tempo is spread over four half-bytes: 2, E, E,
    // 0 make 0x2EE0, which is 12000, or 120.00. The seventh data byte lands on 0x16, the Vocal
    // Effect, with the value 1.
    const std::vector<Bytes> file_messages = {
        dt1({0x19, 0x42, 0x00, 0x21}, {0x30, 0x40, 0x20}),  // Analog Cutoff, Keyfollow, Resonance
        // Program Common 0x10-0x17: Level 100, Tempo 120.00, Vocal Effect (0x16) VOCODER
        dt1({0x18, 0x00, 0x00, 0x10}, {0x64, 0x02, 0x0E, 0x0E, 0x00, 0x00, 0x01, 0x00}),
        dt1({0x18, 0x00, 0x02, 0x01}, {0x50}),  // Effect 1 Level
        dt1({0x19, 0x01, 0x20, 0x0C}, {0x40}),  // Digital 1 partial 1 Cutoff
        dt1({0x19, 0x70, 0x2E, 0x0E}, {0x5A}),  // drum key 36 Level
    };
    // The value sent again is the one from the file, not the one the unit had before.
    const Bytes vocal_effect_again = dt1({0x18, 0x00, 0x00, 0x16}, {0x01});
    TempDir dir;
    Bytes file_bytes;
    for (const auto& m : file_messages) file_bytes.insert(file_bytes.end(), m.begin(), m.end());
    auto file = dir.path / "order.syx";
    write_bytes(file, file_bytes);

    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    // The start-up read has to be over before the log is emptied, or its last messages would be
    // counted with the file's.
    ASSERT_TRUE(h.settle());
    h.clear_unit_log();
    h.dialogs->answers.push_back(file);
    h.click_item("load");
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.app().session.sound.status().text.rfind("Sent and verified", 0), 0u) << h.app().session.sound.status().text;

    std::vector<sim::Received> written;
    // Checking what was sent means reading it back, and those requests are in the log too. They
    // are left out so that only the writes are compared and timed.
    for (auto& r : h.unit_log())
        if (is_dt1(r.message)) written.push_back(r);
    std::vector<std::string> got, want;
    for (const auto& r : written) got.push_back(ui_test::hex(r.message));
    for (const auto& m : file_messages) want.push_back(ui_test::hex(m));
    want.push_back(ui_test::hex(vocal_effect_again));
    // This has to be a fatal check: the pauses mean nothing if the messages are not the expected
    // ones.
    ASSERT_EQ(got, want);
    // The worker pauses 40 ms after each message; a loaded machine only makes
    // the pause longer.
    using std::chrono::milliseconds;
    for (size_t i = 1; i < written.size(); ++i) {
        const auto gap = std::chrono::duration_cast<milliseconds>(written[i].at - written[i - 1].at);
        // The cast cuts off fractions of a millisecond and the clock may be slightly off, so 39 is
        // accepted for a pause of 40. The upper bound catches a transfer that stalls.
        EXPECT_GE(gap, milliseconds(39)) << "before message " << i;
        EXPECT_LT(gap, milliseconds(1000)) << "before message " << i;
    }
}

TEST(EditorEdits, FlushCoalescesByAddressAndWaits15ms) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    ASSERT_TRUE(h.settle());
    h.clear_unit_log();
    auto& app = h.app();
    const auto& map = *app.session.params;
    const auto* cutoff = params::find_param(map, "analog", "Cutoff");
    const auto* resonance = params::find_param(map, "analog", "Resonance");
    const auto* level = params::find_param(map, "analog", "Level");
    ASSERT_TRUE(cutoff && resonance && level);
    // An edit goes to the area's start address plus the parameter's offset, and edits with the
    // same result are merged.
    const uint32_t area = params::area_by_id(map, "an").address.linear();
    const uint32_t address = area + uint32_t(cutoff->o);
    // The first edit after a quiet time leaves at once and starts a 15 ms slot.
    app.session.sound.set_param("an", *level, 7);
    h.frame(16);
    EXPECT_TRUE(app.session.sound.pending_edits().empty());
    // Three edits leave two entries: the second Cutoff value replaces the first at the same
    // address, and Resonance has its own.
    app.session.sound.set_param("an", *cutoff, 10);
    app.session.sound.set_param("an", *cutoff, 20);
    app.session.sound.set_param("an", *resonance, 5);
    h.frame(5);  // 5 ms after the last flush: nothing leaves yet
    EXPECT_EQ(app.session.sound.pending_edits().size(), 2u);
    // 5 and 11 ms make 16 since the last flush, just past the 15 ms slot.
    h.frame(11);  // 16 ms: one Send with the latest value per address
    EXPECT_TRUE(app.session.sound.pending_edits().empty());
    ASSERT_TRUE(h.settle());
    auto got = h.unit_received();
    // Four edits were made but three messages arrive: Level alone, then Cutoff with 20 and
    // Resonance. The 10 must not reach the unit.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(ui_test::hex(got[0]), ui_test::hex(params::data_set(area + uint32_t(level->o), Bytes{7})));
    EXPECT_EQ(ui_test::hex(got[1]), ui_test::hex(params::data_set(address, Bytes{20})));
    EXPECT_EQ(ui_test::hex(got[2]), ui_test::hex(params::data_set(area + uint32_t(resonance->o), Bytes{5})));
}

TEST(EditorEdits, EditsWhileOfflineAreDropped) {
    UiHarness h(offline());
    const auto& an = params::area_by_id(*h.app().session.params, "an");
    // Nothing has been read while offline, so a block of zeros at full size is put in by hand to
    // give the edit something to change.
    h.app().session.sound.image_for_test().areas["an"].assign(an.size, 0);
    ASSERT_TRUE(h.app().session.sound.set_param("an", *params::find_param(*h.app().session.params, "analog", "Cutoff"), 1));
    h.frames(2);
    // The queue must empty although there is nowhere to send it; edits left there would go out
    // late, on the next connection.
    EXPECT_TRUE(h.app().session.sound.pending_edits().empty());
}

TEST(EditorProgramBox, NameAndProgramLine) {
    UiHarness h(offline());
    h.frame();
    auto& app = h.app();
    EXPECT_FALSE(app.session.image().get("prog"));  // the box shows "------------", disabled
    const auto& prog = params::area_by_id(*app.session.params, "prog");
    // Three bytes are enough to create the area, which enables the box, and to give it a name.
    app.session.handle(midi::Data{prog.address.linear(), Bytes{'P', 'A', 'D'}});
    h.frame();
    EXPECT_EQ(app.text_cache["prog"].text, "PAD");
    // Typing into the name queues the name bytes.
    h.click_item("program_name");
    // End moves the cursor behind the last letter, so the S is added there wherever the click had
    // put it. The key is held for a frame, because ImGui takes its input when a frame begins.
    h.key(ImGuiKey_End, true);
    h.frame();
    h.key(ImGuiKey_End, false);
    h.type("S");
    h.frame();
    EXPECT_EQ(params::area_name(app.session.image(), *app.session.params, "prog"), "PADS");
    EXPECT_TRUE(app.session.sound.edited());
}

TEST(EditorAudio, MonitorOpensFailsAndFollowsChangesMadeWhileOpening) {
    UiHarness h(offline());
    auto& app = h.app();
    // The default output fills out_dev, and the monitor opens on whatever is named there, so it
    // has to arrive first.
    ASSERT_TRUE(h.run_until([&] { return !app.default_output_pending; }));
    // Opens on the chosen output.
    app.mon_on = true;
    app.apply_monitor();
    // Opening runs in the background: apply_monitor() returns at once, and the result is picked up
    // by a later frame.
    ASSERT_TRUE(app.session.monitor.opening.has_value());
    h.frames(3);
    // While the monitor is opening or running the window wakes about 30 times a second; with it
    // off, as checked further down, 250 ms is enough.
    EXPECT_EQ(app.next_frame_ms(), 33);
    ASSERT_TRUE(h.run_until([&] { return !app.session.monitor.opening; }));
    ASSERT_TRUE(app.session.monitor.monitor.has_value()) << app.session.monitor.error.value_or("");
    EXPECT_NE(app.session.monitor.monitor->status().find("Speakers"), std::string::npos);

    // The box cleared while the audio is still opening: applied when it arrives.
    app.mon_on = false;
    app.apply_monitor();
    app.mon_on = true;
    app.apply_monitor();
    app.mon_on = false;
    app.apply_monitor();  // ignored: an open is in progress
    ASSERT_TRUE(h.run_until([&] { return !app.session.monitor.opening; }));
    EXPECT_FALSE(app.session.monitor.monitor.has_value());
    h.frame();
    EXPECT_EQ(app.next_frame_ms(), 250);

    // The output changed while opening: reopened on the new one.
    app.mon_on = true;
    app.apply_monitor();
    app.out_dev = "JD-Xi";
    app.apply_monitor();  // as choosing in the output list does
    // Both conditions are needed: no opening under way, and a monitor that is really there after
    // the change of output.
    ASSERT_TRUE(h.run_until([&] { return !app.session.monitor.opening && app.session.monitor.monitor; }));
    // The arrow in the search text ties the name to the output side of the status.
    EXPECT_NE(app.session.monitor.monitor->status().find("-> JD-Xi"), std::string::npos) << app.session.monitor.monitor->status();

    // An output that does not exist.
    app.out_dev = "Nowhere";
    app.apply_monitor();
    ASSERT_TRUE(h.run_until([&] { return !app.session.monitor.opening; }));
    EXPECT_FALSE(app.session.monitor.monitor.has_value());
    EXPECT_EQ(app.session.monitor.error, std::optional<std::string>("That output is not available"));
}

// The light on a part's tab: lit while the part plays, outlined while it is
// muted, dark when switched off; as the tooltip says.
TEST(EditorTabs, APartsTabShowsWhetherThePartPlays) {
    const params::ParamMap map = params::load_param_map();
    // Area "part2" is the block that part_state() looks at for part number 2.
    const auto& area = params::area_by_id(map, "part2");
    const auto* on = params::find_param(map, "part", "Switch");
    const auto* mute = params::find_param(map, "part", "Mute Switch");
    ASSERT_TRUE(on && mute);
    struct Case {
        // Both values are set or both are missing: the loop tests only the first before it uses
        // the two.
        std::optional<int> on, mute;
        app::PartState state;
        const char* text;
    };
    // The switch counts before the mute, so a part that is off and muted is shown as off. Without
    // the block in the image nothing is known, and the tooltip text is empty.
    const Case cases[] = {
        {std::nullopt, std::nullopt, app::PartState::unknown, ""},
        {1, 0, app::PartState::on, "Analog is on"},
        {1, 1, app::PartState::muted, "Analog is muted"},
        {0, 0, app::PartState::off, "Analog is switched off"},
        {0, 1, app::PartState::off, "Analog is switched off"},
    };
    for (const auto& c : cases) {
        params::ProgramImage image;
        if (c.on) {
            // The block has to have its full size before single values can be written into it.
            image.areas["part2"].assign(area.size, 0);
            ASSERT_TRUE(params::write_value(image, "part2", *on, *c.on));
            ASSERT_TRUE(params::write_value(image, "part2", *mute, *c.mute));
        }
        EXPECT_EQ(app::part_state(map, image, 2), c.state) << c.text;
        EXPECT_EQ(app::part_state_text("Analog", c.state), c.text);
    }
}

// "?" opens the list of shortcuts.
TEST(EditorShortcuts, TheQuestionMarkShowsThem) {
    UiHarness h(offline());
    h.frame();
    EXPECT_FALSE(h.rect("shortcuts:panel"));
    h.click_item("shortcuts");
    // The click changes the state, and the panel has a place only once a frame has drawn it.
    h.frame();
    EXPECT_TRUE(h.rect("shortcuts:panel"));
}
