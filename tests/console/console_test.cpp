#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "audio/virtual_audio.hpp"
#include "console/console_modes.hpp"
#include "midi/virtual_ports.hpp"
#include "params/program_image.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "sim/virtual_unit.hpp"
#include "util/files.hpp"

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const params::ParamMap& map() {
    static const params::ParamMap m = params::load_param_map();
    return m;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A simulated unit on virtual MIDI ports, a virtual audio system with the
// unit's USB input and two outputs, and a console environment over them.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        midi = midi::VirtualMidi::create();
        audio = audio::VirtualAudio::create();
        audio->add_device({"Speakers", 44100.0, 0, 2});
        audio->add_device({"JD-Xi", 48000.0, 2, 2});
        audio->add_device({"Mono Out", 48000.0, 0, 1});
        env.midi = midi;
        env.audio = audio;
        env.out = &out;
        env.event_limit = 5s;
        // No process id in the name: a death test's child process uses the same
        // folder, and the parent removes it.
        dir = std::filesystem::temp_directory_path() /
              ("synthdesk-console-" + std::to_string(::getuid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        audio->stop_clock();
        std::filesystem::remove_all(dir);
    }
    void plug_in_unit() { unit = std::make_unique<sim::VirtualUnit>(midi, map()); }

    // The unit's program areas in map order, as a .syx file holds them.
    params::Bytes unit_program_file() {
        return params::syx_bytes(unit->memory(), map());
    }
    std::filesystem::path write(const char* name, const params::Bytes& bytes) {
        auto p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }

    std::shared_ptr<midi::VirtualMidi> midi;
    std::shared_ptr<audio::VirtualAudio> audio;
    std::unique_ptr<sim::VirtualUnit> unit;
    std::ostringstream out;
    console::ConsoleEnv env;
    std::filesystem::path dir;
};

}  // namespace

TEST(ConsoleNotation, Floats) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.0"},       {0.25f, "0.25"},    {1.0f, "1.0"},       {0.1f, "0.1"},
        {0.5004883f, "0.5004883"}, {1e-5f, "1e-5"}, {0.0001f, "0.0001"}, {9.9e-5f, "9.9e-5"},
        {1e16f, "1e16"},     {123.5f, "123.5"},  {-0.5f, "-0.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(console::float_text(c.value), c.text) << c.text;
}

TEST(ConsoleNotation, ListsAndDecimals) {
    EXPECT_EQ(console::text_list({}), "[]");
    EXPECT_EQ(console::text_list({"Analog", "Drum key 40"}), "[\"Analog\", \"Drum key 40\"]");
    EXPECT_EQ(console::quoted("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
    EXPECT_EQ(console::one_decimal(0.84f), "0.8");
    EXPECT_EQ(console::one_decimal(12.0f), "12.0");
}

TEST_F(Console, SelfTestReadsNamesAndRestoresTheLfoRate) {
    plug_in_unit();
    auto rate = *params::find_param(map(), "analog", "Rate");
    auto before = params::read_value(unit->memory(), "an", rate);
    ASSERT_TRUE(before);

    EXPECT_EQ(console::selftest(env), 0);
    auto got = lines(out.str());
    ASSERT_EQ(got.size(), 10u) << out.str();
    EXPECT_THAT(got[0], StartsWith("read 66 blocks in "));
    EXPECT_THAT(got[0], ::testing::EndsWith(" s, missing: []"));
    const char* ids[] = {"prog ", "d1c  ", "d2c  ", "an   ", "dc   ", "dk0  ", "dk36 "};
    for (size_t i = 0; i < 7; ++i) {
        std::string id = ids[i];
        std::string trimmed = id.substr(0, id.find(' '));
        EXPECT_EQ(got[1 + i], "  " + id + " name " + console::quoted(params::area_name(unit->memory(), map(), trimmed)));
    }
    int old = *before;
    int wrote = (old + 17) % 128;
    EXPECT_EQ(got[8], "analog LFO rate: " + std::to_string(old) + " -> wrote " + std::to_string(wrote) + " -> read " +
                          std::to_string(wrote) + " -> restored " + std::to_string(old));
    EXPECT_EQ(got[9], "audio input present: true");
    EXPECT_EQ(params::read_value(unit->memory(), "an", rate), before);
}

TEST_F(Console, DumpWritesTheWholeProgramOrNothing) {
    plug_in_unit();
    auto file = dir / "dump.syx";
    EXPECT_EQ(console::dump(env, file), 0);
    auto written = util::read_file(file);
    ASSERT_TRUE(written.bytes);
    EXPECT_EQ(*written.bytes, unit_program_file());
    EXPECT_EQ(lines(out.str()).back(), "wrote " + std::to_string(written.bytes->size()) + " bytes to " + file.string());

    // A block that never arrives, or arrives with half of its bytes: the read
    // line names it, nothing is written and the good file stays as it was.
    const params::Bytes good = *written.bytes;
    const struct {
        const char* what;
        sim::AreaSet sim::Faults::*fault;
        const char* id;
        const char* label;
    } cases[] = {
        {"silent", &sim::Faults::drop, "dk4", "Drum key 40"},
        {"short", &sim::Faults::short_reply, "an", "Analog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Faults faults;
        (faults.*c.fault).ids = {c.id};
        unit->set_faults(faults);
        out.str("");
        EXPECT_EQ(console::dump(env, file), 1);
        auto got = lines(out.str());
        ASSERT_EQ(got.size(), 2u) << out.str();
        EXPECT_THAT(got[0], ::testing::EndsWith(std::string(", missing: [\"") + c.label + "\"]"));
        EXPECT_EQ(got[1], "failed: 1 program block missing, so nothing was written to " + file.string());
        EXPECT_EQ(util::read_file(file).bytes, good);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    }
}

// An output that cannot be written is found before the unit is asked for anything.
TEST_F(Console, DumpChecksTheOutputBeforeReading) {
    plug_in_unit();
    std::filesystem::create_directories(dir / "folder");
    write("plain", params::Bytes{1});
    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    std::vector<Case> cases = {
        {dir / "no-folder" / "x.syx", "No such file or directory"},
        {dir / "folder", "Is a directory"},
        {dir / "plain" / "x.syx", "Not a directory"},
    };
    // Permissions do not hold back root.
    const auto read_only = dir / "read-only";
    if (::geteuid() != 0) {
        std::filesystem::create_directories(read_only);
        std::filesystem::permissions(read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({read_only / "x.syx", "Permission denied"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        out.str("");
        EXPECT_EQ(console::dump(env, c.path), 1);
        EXPECT_EQ(out.str(), "failed: cannot write " + c.path.string() + ": " + c.error + "\n");
    }
    EXPECT_TRUE(unit->log().empty());
    if (std::filesystem::exists(read_only)) std::filesystem::permissions(read_only, std::filesystem::perms::owner_all);
}

TEST_F(Console, SendVerifiesWholeProgramsAndSmallFiles) {
    plug_in_unit();
    // A whole program from another unit: every area differs from what the unit holds.
    params::ProgramImage other;
    for (const auto& a : map().areas)
        if (params::is_program_area(a)) other.areas[a.id] = params::Bytes(a.size, 0x11);
    auto whole = write("whole.syx", params::syx_bytes(other, map()));
    EXPECT_EQ(console::send(env, whole), 0);
    auto got = lines(out.str());
    ASSERT_EQ(got.size(), 2u) << out.str();
    EXPECT_EQ(got[0], "sent 65 messages");
    EXPECT_EQ(got[1], "read back: 64 of 64 blocks identical; different: []");
    // The unit got every message unchanged, in file order, the vocal-effect message last.
    auto received = unit->log();
    auto segments = params::cut_segments(*util::read_file(whole).bytes);
    std::vector<params::Bytes> data_sets;
    for (const auto& r : received)
        if (r.message.size() > 7 && r.message[7] == params::command_dt1) data_sets.push_back(r.message);
    ASSERT_EQ(data_sets.size(), 65u);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(data_sets[i], segments[i]) << i;
    EXPECT_EQ(data_sets[64], params::data_set(params::area_by_id(map(), "prog").address.linear() + 22,
                                              params::Bytes{0x11}));

    // Three blocks (four messages with the vocal effect): verified as well.
    out.str("");
    params::ProgramImage three;
    for (const char* id : {"prog", "an", "dk0"}) three.areas[id] = params::Bytes(params::area_by_id(map(), id).size, 0x22);
    EXPECT_EQ(console::send(env, write("three.syx", params::syx_bytes(three, map()))), 0);
    EXPECT_EQ(out.str(), "sent 4 messages\nread back: 3 of 3 blocks identical; different: []\n");
}

// A read-back that differs or misses blocks fails the send.
TEST_F(Console, SendReportsAreasTheUnitDidNotTake) {
    plug_in_unit();
    params::ProgramImage two;
    two.areas["an"] = params::Bytes(64, 0x33);
    two.areas["dc"] = params::Bytes(18, 0x33);
    const auto file = write("two.syx", params::syx_bytes(two, map()));
    const struct {
        const char* what;
        sim::AreaSet drop;
        const char* read_back;
    } cases[] = {
        {"one block dropped", {false, {"dc"}}, "read back: 1 of 2 blocks identical; different: [\"dc\"]"},
        {"a silent unit", {true, {}}, "read back: 0 of 2 blocks identical; different: [\"an\", \"dc\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Faults faults;
        faults.drop = c.drop;
        unit->set_faults(faults);
        out.str("");
        EXPECT_EQ(console::send(env, file), 1);
        EXPECT_EQ(lines(out.str()).back(), c.read_back);
    }
}

// Only program data sets reach the unit, built afresh without the real-time
// bytes inside them; what was left out is named after the count.
TEST_F(Console, SendGivesTheUnitOnlyProgramData) {
    plug_in_unit();
    const params::ProgramImage before = unit->memory();
    const uint32_t analog_at = params::area_by_id(map(), "an").address.linear();
    const uint32_t program_at = params::area_by_id(map(), "prog").address.linear();
    const params::Bytes analog = params::data_set(analog_at, params::Bytes(64, 0x21));
    params::Bytes analog_with_clock = analog;
    analog_with_clock.insert(analog_with_clock.begin() + 10, 0xF8);
    analog_with_clock.insert(analog_with_clock.begin() + 20, 0xFF);
    // System's Master Key Shift, and a program select in Setup.
    const params::Bytes key_shift = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12,
                                     0x02, 0x00, 0x00, 0x04, 0x58, 0x22, 0xF7};
    const params::Bytes program_select = params::data_set((1u << 21) + 4, params::Bytes{85, 64, 5});
    const params::Bytes program = params::data_set(program_at, params::Bytes(31, 0x22));
    params::Bytes file;
    const params::Bytes* const parts[] = {&analog_with_clock, &key_shift, &program_select, &program};
    for (const params::Bytes* m : parts)
        file.insert(file.end(), m->begin(), m->end());
    file.insert(file.end(), analog.begin(), analog.begin() + 30);

    EXPECT_EQ(console::send(env, write("mixed.syx", file)), 0);
    EXPECT_EQ(out.str(),
              "sent 3 messages (2 blocks outside the program and a message cut off at the end were left out)\n"
              "read back: 2 of 2 blocks identical; different: []\n");
    std::vector<params::Bytes> data_sets;
    for (const auto& r : unit->log())
        if (r.message.size() > 7 && r.message[7] == params::command_dt1) data_sets.push_back(r.message);
    const params::Bytes vocal = params::data_set(program_at + 22, params::Bytes{0x22});
    EXPECT_EQ(data_sets, (std::vector<params::Bytes>{analog, program, vocal}));
    EXPECT_EQ(unit->memory().areas.at("sys"), before.areas.at("sys"));
    EXPECT_EQ(unit->memory().areas.at("setup"), before.areas.at("setup"));
}

// Nothing of a file without program data reaches the unit: status 1 and what
// the file held instead. So for a file that cannot be read.
TEST_F(Console, SendRefusesFilesWithoutProgramData) {
    plug_in_unit();
    const uint32_t analog_at = params::area_by_id(map(), "an").address.linear();
    params::Bytes foreign;
    for (int i = 0; i < 5; ++i) {
        params::Bytes m = params::data_set(analog_at, params::Bytes{uint8_t(i)});
        m[6] = 0x0D;  // another model
        foreign.insert(foreign.end(), m.begin(), m.end());
    }
    params::Bytes cut = params::data_set(analog_at, params::Bytes(64, 1));
    cut.resize(40);
    std::mt19937 random(50);
    params::Bytes noise(1 << 18);
    for (auto& b : noise) b = uint8_t(random());
    const std::string text = "Program A01\nLevel 100\n";
    const struct {
        const char* name;
        params::Bytes bytes;
        std::optional<std::string> left_out;  // nothing: not checked
    } cases[] = {
        {"empty.syx", {}, ""},
        {"text.syx", params::Bytes(text.begin(), text.end()), ""},
        {"foreign.syx", foreign, " (5 messages that are not valid JD-Xi data were left out)"},
        {"system.syx", {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x02, 0x00, 0x00, 0x04, 0x58, 0x22, 0xF7},
         " (1 block outside the program was left out)"},
        {"cut.syx", cut, " (a message cut off at the end was left out)"},
        {"noise.syx", noise, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out.str("");
        const auto file = write(c.name, c.bytes);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(console::send(env, file), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        const std::string failed = "failed: " + file.string() + " has no JD-Xi program data";
        if (c.left_out) EXPECT_EQ(out.str(), failed + *c.left_out + "\n");
        else EXPECT_THAT(out.str(), StartsWith(failed));
    }
    std::filesystem::create_directories(dir / "folder");
    for (const auto& [file, error] : {std::pair{dir / "missing.syx", "No such file or directory"},
                                      std::pair{dir / "folder", "Is a directory"}}) {
        out.str("");
        EXPECT_EQ(console::send(env, file), 1);
        EXPECT_EQ(out.str(), "failed: could not read " + file.string() + ": " + error + "\n");
    }
    EXPECT_TRUE(unit->log().empty());
}

TEST_F(Console, NoUnit) {
    EXPECT_EQ(console::selftest(env), 1);
    EXPECT_EQ(out.str(), "no JD-Xi\n");
    out.str("");
    auto file = write("x.syx", params::data_set(params::area_by_id(map(), "an").address.linear(), params::Bytes{1}));
    EXPECT_EQ(console::send(env, file), 1);
    EXPECT_EQ(out.str(), "no JD-Xi\n");
    out.str("");
    EXPECT_EQ(console::audiotest(env), 1);
    EXPECT_EQ(out.str(), "no JD-Xi\n");
}

// A send whose packets the system rejects claims neither the send nor a
// verification: the error and status 1.
TEST_F(Console, SendThatFailsSaysSo) {
    plug_in_unit();
    params::ProgramImage whole;
    for (const auto& a : map().areas)
        if (params::is_program_area(a)) whole.areas[a.id] = params::Bytes(a.size, 0x11);
    params::ProgramImage three;
    for (const char* id : {"prog", "an", "dk0"}) three.areas[id] = whole.areas[id];
    midi->set_faults({.fail_send = true});
    for (const auto* image : {&whole, &three}) {
        SCOPED_TRACE(image->areas.size());
        out.str("");
        EXPECT_EQ(console::send(env, write("x.syx", params::syx_bytes(*image, map()))), 1);
        EXPECT_EQ(out.str(), "failed: The JD-Xi is not connected.\n");
    }
    EXPECT_TRUE(unit->log().empty());
}

TEST_F(Console, FailureReportsStopWithStatus101) {
    // The child process runs the test afresh, so the unit's threads exist there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    plug_in_unit();
    sim::Faults faults;
    faults.drop.ids = {"an"};
    unit->set_faults(faults);
    EXPECT_EXIT(console::selftest(env), ::testing::ExitedWithCode(101), "LFO rate");
}

// Connecting fails with an error (no MIDI system, a port that will not open):
// the audio test ends as when no unit is found.
TEST_F(Console, AudioTestEndsWhenConnectingFails) {
    plug_in_unit();
    const struct {
        midi::VirtualFaults faults;
        const char* text;
    } cases[] = {
        {{.fail_client = true}, "MIDI support could not be initialized"},
        {{.fail_input_connect = true}, "Could not open the input: error connecting MIDI input port"},
        {{.fail_output_create = true}, "Could not open the output: error creating MIDI output port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        midi->set_faults(c.faults);
        out.str("");
        EXPECT_EQ(console::audiotest(env), 1);
        EXPECT_EQ(out.str(), std::string("failed: ") + c.text + "\nno JD-Xi\n");
    }
}

// Every mode lets its threads finish before it returns: no MIDI port and no
// audio stream is left open by then, on any way out.
TEST_F(Console, ModesReturnOnlyAfterTheirThreadsAreDone) {
    plug_in_unit();
    sim::VirtualUnit* u = unit.get();
    audio->set_signal("JD-Xi", [u](uint64_t, uint32_t) { return u->note_held() ? 0.5f : 0.0f; });
    audio->start_clock(256, 5333us);
    const auto small = write("small.syx", params::data_set(params::area_by_id(map(), "an").address.linear(), params::Bytes{1}));
    const struct {
        const char* name;
        std::function<int()> run;
    } modes[] = {
        {"selftest", [&] { return console::selftest(env); }},
        {"dump", [&] { return console::dump(env, dir / "d.syx"); }},
        {"send", [&] { return console::send(env, small); }},
        {"audiotest", [&] { return console::audiotest(env); }},
        {"audiotest without the unit's audio", [&] {
             audio->remove_device("JD-Xi");
             return console::audiotest(env);
         }},
        {"selftest without a unit", [&] {
             unit.reset();
             return console::selftest(env);
         }},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        mode.run();
        EXPECT_TRUE(midi->open_port_names().empty());
        EXPECT_TRUE(audio->streams().empty());
    }
}

TEST_F(Console, ListDevices) {
    EXPECT_EQ(console::listdev(env), 0);
    EXPECT_EQ(out.str(), "output: Speakers\noutput: JD-Xi\nJD-Xi input present: true\n");
    audio->remove_device("JD-Xi");
    out.str("");
    EXPECT_EQ(console::listdev(env), 0);
    EXPECT_EQ(out.str(), "output: Speakers\nJD-Xi input present: false\n");
}

TEST_F(Console, AudioTestMeasuresTheNote) {
    plug_in_unit();
    sim::VirtualUnit* u = unit.get();
    audio->set_signal("JD-Xi", [u](uint64_t frame, uint32_t) {
        return u->note_held() ? 0.5f * float((frame % 100) < 50 ? 1 : -1) : 0.0f;
    });
    audio->start_clock(256, 5333us);
    EXPECT_EQ(console::audiotest(env), 0);
    auto got = lines(out.str());
    ASSERT_EQ(got.size(), 4u) << out.str();
    EXPECT_EQ(got[0], "JD-Xi in, 48000 Hz, 2 ch");
    EXPECT_EQ(got[1], "silence  peak L/R [0.0, 0.0]");
    EXPECT_EQ(got[2], "note on  peak L/R [0.5, 0.5]");
    EXPECT_EQ(got[3], "after    peak L/R [0.0, 0.0]");
}

TEST_F(Console, AudioTestWithoutTheUnitsAudio) {
    plug_in_unit();
    audio->remove_device("JD-Xi");
    EXPECT_EQ(console::audiotest(env), 0);
    EXPECT_EQ(out.str(), "audio: No JD-Xi audio input. Is it connected over USB?\n");
}
