#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "audio/virtual_audio.hpp"
#include "console/console_modes.hpp"
#include "library/backup.hpp"
#include "library/library.hpp"
#include "midi/virtual_ports.hpp"
#include "params/program_image.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "sim/virtual_unit.hpp"
#include "support/platform.hpp"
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
        env.stop = &stop_asked;
        // No process id in the name: a death test's child process uses the same
        // folder, and the parent removes it.
        dir = std::filesystem::temp_directory_path() /
              ("synthdesk-console-" + test_support::user_tag() + "-" +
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

    struct Mode {
        const char* name;
        std::function<int()> run;
    };
    // The modes that talk to the unit: --send with a file of one data set,
    // --dump and --backup into the test's folder.
    std::vector<Mode> unit_modes() {
        const auto small =
            write("small.syx", params::data_set(params::area_by_id(map(), "an").address.linear(), params::Bytes{1}));
        env.backup_settle = std::chrono::milliseconds(0);
        return {
            {"selftest", [this] { return console::selftest(env); }},
            {"dump", [this] { return console::dump(env, dir / "d.syx"); }},
            {"send", [this, small] { return console::send(env, small); }},
            {"backup", [this] { return console::backup(env, dir / "backup"); }},
        };
    }

    std::shared_ptr<midi::VirtualMidi> midi;
    std::shared_ptr<audio::VirtualAudio> audio;
    std::unique_ptr<sim::VirtualUnit> unit;
    std::ostringstream out;
    std::atomic<bool> stop_asked{false};  // as Ctrl+C sets it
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

// The self-test writes the analog LFO rate 17 steps up, past 127 round to 0
// (120 becomes 9), reads it back and writes the old value again.
TEST_F(Console, SelfTestReadsNamesAndRestoresTheLfoRate) {
    plug_in_unit();
    const auto rate = *params::find_param(map(), "analog", "Rate");
    ASSERT_TRUE(unit->with_model([&](sim::UnitModel& m) { return params::write_value(m.memory(), "an", rate, 120); }));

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
    EXPECT_EQ(got[8], "analog LFO rate: 120 -> wrote 9 -> read 9 -> restored 120");
    EXPECT_EQ(got[9], "audio input present: true");
    EXPECT_EQ(params::read_value(unit->memory(), "an", rate), 120);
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
        {dir / "no-folder" / "x.syx", test_support::failure_texts().write_missing_folder},
        {dir / "folder", test_support::failure_texts().write_over_folder},
        {dir / "plain" / "x.syx", test_support::failure_texts().write_under_file},
    };
    const auto read_only = dir / "read-only";
    if (test_support::folder_permissions_hold()) {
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

// --send: only the file's program data sets go to the unit, built afresh, with
// the vocal effect once more at the end; then the unit's copy of the file's
// blocks is read back. Status 0 only when every block read back equals the
// file's. A file without program data, or one that cannot be read, is refused
// before anything is connected; a send the system rejects claims neither the
// send nor a verification. Settings (System, Setup) never change.
TEST_F(Console, SendGivesTheUnitOnlyProgramDataAndVerifiesIt) {
    const auto address_of = [](const char* id) { return params::area_by_id(map(), id).address.linear(); };
    const uint32_t program_at = address_of("prog"), analog_at = address_of("an");
    // The program areas filled with one value, as a .syx file: all of them, or those named.
    const auto program_file = [](std::vector<std::string> ids, uint8_t value) {
        params::ProgramImage image;
        for (const auto& a : map().areas)
            if (params::is_program_area(a) && (ids.empty() || std::ranges::find(ids, a.id) != ids.end()))
                image.areas[a.id] = params::Bytes(a.size, value);
        return params::syx_bytes(image, map());
    };
    const auto join = [](std::vector<params::Bytes> parts) {
        params::Bytes file;
        for (const auto& p : parts) file.insert(file.end(), p.begin(), p.end());
        return file;
    };
    // A file holding Program Common as the unit gets it: its messages, then the vocal effect again.
    const auto with_vocal_effect = [&](const params::Bytes& file, uint8_t value) {
        auto messages = params::cut_segments(file);
        messages.push_back(params::data_set(program_at + 22, params::Bytes{value}));
        return messages;
    };

    const params::Bytes whole = program_file({}, 0x11);  // every area differs from what the unit holds
    const params::Bytes three = program_file({"prog", "an", "dk0"}, 0x22);
    const params::Bytes two = program_file({"an", "dc"}, 0x33);

    // Real-time bytes inside a data set, System's Master Key Shift, a program
    // select in Setup, Program Common, and a data set cut off at the end.
    const params::Bytes analog = params::data_set(analog_at, params::Bytes(64, 0x21));
    params::Bytes analog_with_clock = analog;
    analog_with_clock.insert(analog_with_clock.begin() + 10, 0xF8);
    analog_with_clock.insert(analog_with_clock.begin() + 20, 0xFF);
    const params::Bytes key_shift = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12,
                                     0x02, 0x00, 0x00, 0x04, 0x58, 0x22, 0xF7};
    const params::Bytes program_select = params::data_set((1u << 21) + 4, params::Bytes{85, 64, 5});
    const params::Bytes program = params::data_set(program_at, params::Bytes(31, 0x22));
    const params::Bytes mixed = join({analog_with_clock, key_shift, program_select, program,
                                      params::Bytes(analog.begin(), analog.begin() + 30)});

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

    std::filesystem::create_directories(dir / "folder");
    const auto path = [&](const char* name) { return (dir / name).string(); };
    const auto no_program_data = [&](const char* name) {
        return "failed: " + path(name) + " has no JD-Xi program data";
    };
    const sim::Faults answers;
    sim::Faults drops_dc, silent;
    drops_dc.drop.ids = {"dc"};
    silent.drop.all = true;

    const struct {
        const char* name;                   // the file's name
        std::optional<params::Bytes> file;  // nothing: `name` is not a readable file
        sim::Faults unit;
        bool sends_rejected;
        int status;
        std::string output;
        bool whole_output;  // false: the output starts with `output`
        bool connects;
        std::vector<params::Bytes> received;  // the data sets the unit got, in order
    } cases[] = {
        {"whole.syx", whole, answers, false, 0,
         "sent 65 messages\nread back: 64 of 64 blocks identical; different: []\n", true, true,
         with_vocal_effect(whole, 0x11)},
        {"three.syx", three, answers, false, 0,
         "sent 4 messages\nread back: 3 of 3 blocks identical; different: []\n", true, true,
         with_vocal_effect(three, 0x22)},
        {"mixed.syx", mixed, answers, false, 0,
         "sent 3 messages (2 blocks outside the program and a message cut off at the end were left out)\n"
         "read back: 2 of 2 blocks identical; different: []\n",
         true, true, {analog, program, params::data_set(program_at + 22, params::Bytes{0x22})}},
        {"one-block-dropped.syx", two, drops_dc, false, 1,
         "sent 2 messages\nread back: 1 of 2 blocks identical; different: [\"dc\"]\n", true, true,
         params::cut_segments(two)},
        {"silent-unit.syx", two, silent, false, 1,
         "sent 2 messages\nread back: 0 of 2 blocks identical; different: [\"an\", \"dc\"]\n", true, true,
         params::cut_segments(two)},
        {"rejected-whole.syx", whole, answers, true, 1, "failed: The JD-Xi is not connected.\n", true, true, {}},
        {"rejected-three.syx", three, answers, true, 1, "failed: The JD-Xi is not connected.\n", true, true, {}},
        {"empty.syx", params::Bytes{}, answers, false, 1, no_program_data("empty.syx") + "\n", true, false, {}},
        {"text.syx", params::Bytes(text.begin(), text.end()), answers, false, 1, no_program_data("text.syx") + "\n",
         true, false, {}},
        {"foreign.syx", foreign, answers, false, 1,
         no_program_data("foreign.syx") + " (5 messages that are not valid JD-Xi data were left out)\n", true, false,
         {}},
        {"system.syx", key_shift, answers, false, 1,
         no_program_data("system.syx") + " (1 block outside the program was left out)\n", true, false, {}},
        {"cut.syx", cut, answers, false, 1,
         no_program_data("cut.syx") + " (a message cut off at the end was left out)\n", true, false, {}},
        {"noise.syx", noise, answers, false, 1, no_program_data("noise.syx"), false, false, {}},
        {"missing.syx", std::nullopt, answers, false, 1,
         "failed: could not read " + path("missing.syx") + ": " + test_support::failure_texts().no_such_file + "\n", true, false, {}},
        {"folder", std::nullopt, answers, false, 1,
         "failed: could not read " + path("folder") + ": " + test_support::failure_texts().read_folder + "\n", true,
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.reset();
        midi = midi::VirtualMidi::create();
        env.midi = midi;
        plug_in_unit();
        unit->set_faults(c.unit);
        midi->set_faults({.fail_send = c.sends_rejected});
        const params::ProgramImage before = unit->memory();
        const auto file = c.file ? write(c.name, *c.file) : dir / c.name;
        out.str("");

        EXPECT_EQ(console::send(env, file), c.status);
        if (c.whole_output)
            EXPECT_EQ(out.str(), c.output);
        else
            EXPECT_THAT(out.str(), StartsWith(c.output));
        std::vector<params::Bytes> data_sets;
        for (const auto& r : unit->log())
            if (r.message.size() > 7 && r.message[7] == params::command_dt1) data_sets.push_back(r.message);
        EXPECT_EQ(data_sets, c.received);
        EXPECT_EQ(!midi->client_names().empty(), c.connects);
        if (!c.connects) {
            EXPECT_TRUE(unit->log().empty());
        }
        EXPECT_EQ(unit->memory().areas.at("sys"), before.areas.at("sys"));
        EXPECT_EQ(unit->memory().areas.at("setup"), before.areas.at("setup"));
    }
}

// --backup: every user program into the folder (made when missing), a line
// per program and a summary; the program selected before is selected again.
// Status 0 only when every program came whole; a failing one is named.
TEST_F(Console, BackupKeepsEveryUserProgramAndNamesTheFailures) {
    plug_in_unit();
    env.backup_settle = 0ms;
    unit->with_model([](sim::UnitModel& m) { m.load_program(65, 11); });  // C12
    const struct {
        const char* what;
        std::vector<std::string> failing;
        int status;
        const char* summary_end;
    } cases[] = {
        {"all whole", {}, 0, "."},
        {"E05 and G64 failing", {"E05", "G64"}, 1, "; failed: E05, G64."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Faults faults;
        faults.failing_programs.ids = {c.failing.begin(), c.failing.end()};
        unit->set_faults(faults);
        const auto folder = dir / c.what / "backup";
        out.str("");
        EXPECT_EQ(console::backup(env, folder), c.status);
        const auto got = lines(out.str());
        ASSERT_EQ(got.size(), 257u) << out.str();
        const size_t kept = 256 - c.failing.size();
        EXPECT_EQ(got.back(), "Backed up " + std::to_string(kept) + " of 256 programs to " + folder.string() +
                                  c.summary_end);
        EXPECT_EQ(got[0], "E01 \"USER E01\" saved");
        EXPECT_EQ(got[2], "E03 \"USER E03 A/B\" saved");
        size_t files = 0;
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned bank = sim::first_user_bank + i / 64, program = i % 64;
            const auto stored = unit->with_model([&](sim::UnitModel& m) { return m.stored_program(bank, program); });
            const auto select = sim::program_select(bank, program);
            const std::string code = sim::program_code(select.bank_lsb, select.program);
            SCOPED_TRACE(code);
            if (std::ranges::find(c.failing, code) != c.failing.end()) {
                EXPECT_EQ(got[i], code + " failed: no reply for: Analog");
                continue;
            }
            const auto file =
                folder / util::utf8_path(library::backup_file_name(code, params::area_name(stored, map(), "prog")));
            EXPECT_EQ(util::read_file(file).bytes, params::syx_bytes(stored, map()));
            ++files;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                  std::ptrdiff_t(files));
        EXPECT_EQ(unit->with_model([](sim::UnitModel& m) { return m.selected(); }), "C12");
    }
}

// Asked to stop (Ctrl+C, SIGTERM), the backup reads the program it is at to
// its end, selects the program selected before, prints the summary, leaves
// it in the folder as the mark of an incomplete backup and returns 1.
TEST_F(Console, BackupAskedToStopEndsAfterTheCurrentProgram) {
    plug_in_unit();
    env.backup_settle = 0ms;
    unit->with_model([](sim::UnitModel& m) { m.load_program(65, 11); });  // C12
    stop_asked = true;
    const auto folder = dir / "backup";
    EXPECT_EQ(console::backup(env, folder), 1);
    const std::string summary = "Backed up 1 of 256 programs to " + folder.string() + "; stopped after E01, 255 not read.";
    EXPECT_EQ(lines(out.str()), (std::vector<std::string>{"stopping after E01", "E01 \"USER E01\" saved", summary}));
    EXPECT_EQ(unit->with_model([](sim::UnitModel& m) { return m.selected(); }), "C12");
    const auto mark = util::read_file(folder / console::backup_incomplete_file);
    ASSERT_TRUE(mark.bytes);
    EXPECT_EQ(std::string(mark.bytes->begin(), mark.bytes->end()), "This backup stopped before its end.\n" + summary + "\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

// The backup's selects replace the temporary program: it is first kept in
// the library's Recent (once: the same bytes again are found there), and a
// temporary program not read whole stops the backup before any select.
TEST_F(Console, BackupKeepsTheTemporaryProgramInTheLibraryFirst) {
    plug_in_unit();
    env.backup_settle = 0ms;
    env.library_folder = dir / "library";
    unit->with_model([](sim::UnitModel& m) { m.load_program(65, 11); });  // C12
    // An edit not stored on the unit: only the temporary program holds it.
    const uint32_t cutoff = params::area_by_id(map(), "an").address.linear() + 0x22;
    unit->with_model([&](sim::UnitModel& m) { m.handle(params::data_set(cutoff, params::Bytes{93})); });
    const auto temporary = unit_program_file();

    stop_asked = true;  // one program is enough to see the order
    EXPECT_EQ(console::backup(env, dir / "first"), 1);
    auto got = lines(out.str());
    ASSERT_FALSE(got.empty());
    EXPECT_THAT(got[0], ::testing::MatchesRegex("the temporary program \".*\" is kept in the library as Recent/.*\\.syx"));
    std::string error;
    auto library = library::Library::open(std::make_shared<const params::ParamMap>(map()), dir / "library", error);
    ASSERT_TRUE(library) << error;
    library->refresh();
    const auto entries = library->search({});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(util::read_file(dir / "library" / entries[0].paths.at(0)).bytes, temporary);
    EXPECT_THAT(entries[0].source, ::testing::StartsWith("C12 "));

    out.str("");
    unit->with_model([&](sim::UnitModel& m) {
        m.load_program(65, 11);
        m.handle(params::data_set(cutoff, params::Bytes{93}));
    });
    EXPECT_EQ(console::backup(env, dir / "second"), 1);
    got = lines(out.str());
    ASSERT_FALSE(got.empty());
    EXPECT_THAT(got[0], ::testing::StartsWith("the temporary program \""));
    EXPECT_THAT(got[0], ::testing::HasSubstr("is in the library already, as Recent/"));

    // Analog does not answer: nothing can be kept, nothing is selected.
    out.str("");
    stop_asked = false;
    sim::Faults faults;
    faults.drop.ids = {"an"};
    unit->set_faults(faults);
    const auto sent_before = unit->with_model([](sim::UnitModel& m) { return m.selected(); });
    const auto held_before = unit_program_file();
    EXPECT_EQ(console::backup(env, dir / "third"), 1);
    got = lines(out.str());
    ASSERT_FALSE(got.empty());
    EXPECT_THAT(got.back(), ::testing::StartsWith("failed: the temporary program was not read whole (missing: "));
    EXPECT_THAT(got.back(), ::testing::EndsWith("nothing was selected"));
    EXPECT_EQ(unit->with_model([](sim::UnitModel& m) { return m.selected(); }), sent_before);
    EXPECT_EQ(unit_program_file(), held_before);
    EXPECT_FALSE(std::filesystem::exists(dir / "third"));
}

// A folder that holds a backup already (program files, or the mark of one
// that stopped) is left as it is: the backup goes into a new dated folder
// inside it, and says so first. Other files do not count.
TEST_F(Console, BackupNeverMixesWithOneAlreadyInTheFolder) {
    plug_in_unit();
    env.backup_settle = 0ms;
    stop_asked = true;  // one program is enough here
    const struct {
        const char* what;
        const char* file;  // already in the folder
        bool new_folder;
    } cases[] = {
        {"a program file", "E01 OLD.syx", true},
        {"a program file in capitals", "E02 OLD.SYX", true},
        {"the mark of a stopped backup", console::backup_incomplete_file, true},
        {"notes", "notes.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = dir / c.what;
        std::filesystem::create_directories(folder);
        const params::Bytes old = {0xF0, 0x01, 0xF7};
        ASSERT_EQ(util::write_file_atomic(folder / c.file, old), std::nullopt);
        out.str("");
        EXPECT_EQ(console::backup(env, folder), 1);
        const auto got = lines(out.str());
        ASSERT_FALSE(got.empty());
        std::vector<std::filesystem::path> made;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_directory()) made.push_back(entry.path());
        EXPECT_EQ(util::read_file(folder / c.file).bytes, old);
        if (!c.new_folder) {
            EXPECT_TRUE(made.empty());
            EXPECT_TRUE(std::filesystem::exists(folder / "E01 USER E01.syx"));
            continue;
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_THAT(made[0].filename().string(), StartsWith("Backup "));
        EXPECT_EQ(got[0], folder.string() + " already holds a backup: this one goes into " + made[0].string());
        EXPECT_THAT(got.back(), StartsWith("Backed up 1 of 256 programs to " + made[0].string() + ";"));
        EXPECT_TRUE(std::filesystem::exists(made[0] / "E01 USER E01.syx"));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
    }
}

// A folder that cannot take the files is found before anything is read.
TEST_F(Console, BackupChecksTheFolderFirst) {
    plug_in_unit();
    write("plain", params::Bytes{1});
    const auto folder = dir / "plain" / "backup";
    EXPECT_EQ(console::backup(env, folder), 1);
    EXPECT_THAT(out.str(), StartsWith("failed: cannot write " + folder.string() + ": "));
    EXPECT_EQ(lines(out.str()).size(), 1u);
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
    // The folder made for a backup that read nothing goes again.
    out.str("");
    EXPECT_EQ(console::backup(env, dir / "backup"), 1);
    EXPECT_EQ(out.str(), "no JD-Xi\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "backup"));
}

// The self-test tells what the unit holds only from what it read back: a
// write the unit does not keep, a read-back that does not come and an Analog
// area that never answers each end with "failed: ..." and status 1, and the
// LFO line shows no value that was not read.
TEST_F(Console, SelfTestFailsWhenTheLfoRateDoesNotHold) {
    plug_in_unit();
    const auto rate = *params::find_param(map(), "analog", "Rate");
    const uint32_t rate_at = params::area_by_id(map(), "an").address.linear() + uint32_t(rate.o);
    ASSERT_TRUE(unit->with_model([&](sim::UnitModel& m) { return params::write_value(m.memory(), "an", rate, 120); }));
    sim::Faults keeps_nothing, silent_analog;
    keeps_nothing.ignore_writes.ids = {"an"};
    silent_analog.drop.ids = {"an"};
    const struct {
        const char* what;
        sim::Faults from_start;
        bool silent_after_the_write;  // Analog answers the first read only
        std::vector<std::string> tail;  // the last lines
    } cases[] = {
        {"the write is not kept", keeps_nothing, false,
         {"analog LFO rate: 120 -> wrote 9 -> read 120 -> restored 120",
          "failed: the write did not hold: the unit holds 120 after 9 was written", "audio input present: true"}},
        {"the read-back does not come", {}, true,
         {"analog LFO rate: 120 -> wrote 9 -> read (no reply) -> restored (no reply)",
          "failed: Analog did not come back after the write",
          "failed: Analog did not come back after the restore, so the LFO rate may not be 120 again",
          "audio input present: true"}},
        {"Analog never answers", silent_analog, false,
         {"failed: Analog did not come back whole, so its LFO rate was not written"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit->set_faults(c.from_start);
        out.str("");
        std::atomic<bool> done{false};
        std::thread silencer;
        const size_t logged_before = unit->log().size();
        if (c.silent_after_the_write)
            silencer = std::thread([&] {
                // The read-back is asked for 80 ms after the write.
                for (bool written = false; !written && !done;) {
                    const auto log = unit->log();
                    for (size_t i = logged_before; i < log.size(); ++i) {
                        const auto set = params::parse_data_set(log[i].message);
                        written = written || (set && set->address == rate_at);
                    }
                    std::this_thread::sleep_for(1ms);
                }
                unit->set_faults(silent_analog);
            });
        EXPECT_EQ(console::selftest(env), 1);
        done = true;
        if (silencer.joinable()) silencer.join();
        const auto got = lines(out.str());
        ASSERT_GE(got.size(), c.tail.size()) << out.str();
        EXPECT_EQ(std::vector<std::string>(got.end() - std::ptrdiff_t(c.tail.size()), got.end()), c.tail) << out.str();
        unit->set_faults({});
        EXPECT_EQ(params::read_value(unit->memory(), "an", rate), 120);
    }
}

// Without any MIDI system the modes that need the unit end at once with the
// worker's error instead of waiting for a unit that cannot come.
TEST_F(Console, ModesEndAtOnceWithoutAMidiSystem) {
    plug_in_unit();
    midi->set_faults({.fail_client = true});
    env.event_limit = 10s;
    for (const auto& mode : unit_modes()) {
        SCOPED_TRACE(mode.name);
        out.str("");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(mode.run(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(out.str(), "failed: MIDI support could not be initialized\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "d.syx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "backup"));
    EXPECT_TRUE(unit->log().empty());
}

// A sound server under load may turn one client away: the modes ask once
// more before they give up, and run as usual when that gets through.
TEST_F(Console, ModesAskOnceMoreWhenConnectingFails) {
    plug_in_unit();
    const auto rate = *params::find_param(map(), "analog", "Rate");
    ASSERT_TRUE(unit->with_model([&](sim::UnitModel& m) { return params::write_value(m.memory(), "an", rate, 120); }));
    midi->set_faults({.fail_clients = 1});
    EXPECT_EQ(console::selftest(env), 0);
    const auto got = lines(out.str());
    ASSERT_EQ(got.size(), 10u) << out.str();
    EXPECT_THAT(got[0], StartsWith("read 66 blocks in "));
    EXPECT_EQ(got[8], "analog LFO rate: 120 -> wrote 9 -> read 9 -> restored 120");
}

// --send reads only what could be a program file: a device (reading
// /dev/zero would never end) or a file larger than any program file is
// refused before it is read, and nothing is connected.
TEST_F(Console, SendRefusesWhatCannotBeAProgramFile) {
    plug_in_unit();
    const auto larger = write("larger.syx", params::Bytes(params::largest_program_file + 1, 0));
    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    std::vector<Case> cases = {{larger, "larger than " + std::to_string(params::largest_program_file) + " bytes"}};
    if (std::filesystem::exists("/dev/zero")) cases.push_back({"/dev/zero", "not a regular file"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        out.str("");
        EXPECT_EQ(console::send(env, c.path), 1);
        EXPECT_EQ(out.str(), "failed: could not read " + c.path.string() + ": " + c.error + "\n");
        EXPECT_TRUE(midi->client_names().empty());
    }
    EXPECT_TRUE(unit->log().empty());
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
    std::vector<Mode> modes = unit_modes();
    modes.insert(modes.end(), {
        {"audiotest", [&] { return console::audiotest(env); }},
        {"audiotest without the unit's audio", [&] {
             audio->remove_device("JD-Xi");
             return console::audiotest(env);
         }},
        {"selftest without a unit", [&] {
             unit.reset();
             return console::selftest(env);
         }},
    });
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
