// The backup of the unit's user programs: its steps with a clock of the
// test's own, then against the real worker and the simulated unit on virtual
// ports, where each file must hold exactly what the unit holds for the slot.
#include "library/backup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "midi/transfers.hpp"
#include "midi/virtual_ports.hpp"
#include "params/program_image.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "sim/virtual_unit.hpp"
#include "util/files.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::shared_ptr<const params::ParamMap>& shared_map() {
    static const auto map = std::make_shared<const params::ParamMap>(params::load_param_map());
    return map;
}
const params::ParamMap& map() { return *shared_map(); }

constexpr unsigned index_of(unsigned bank, unsigned program) { return bank * 64 + program; }

std::string code_of(unsigned index) {
    const auto select = sim::program_select(index / 64, index % 64);
    return sim::program_code(select.bank_lsb, select.program);
}

midi::Bytes select_message(unsigned index) {
    const auto select = sim::program_select(index / 64, index % 64);
    return midi::program_select_message(select.bank_lsb, 0, select.program);
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(util::path_utf8(e.path().filename()));
    return {names.begin(), names.end()};
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("synthdesk-backup-" + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// The steps alone: the commands it posts, what it takes as its own, and the
// clock it settles and estimates by.
class BackupSteps : public TempFolder {
protected:
    library::Backup make(unsigned first, unsigned count) {
        library::BackupOptions options;
        options.folder = dir / "out";
        options.first = first;
        options.count = count;
        return library::Backup(
            shared_map(), options, [this](midi::MidiCommand c) { posted.push_back(std::move(c)); },
            [this] { return now; });
    }
    // The one command posted since the last call.
    template <class T>
    T take() {
        EXPECT_EQ(posted.size(), 1u);
        if (posted.size() != 1 || !std::holds_alternative<T>(posted[0])) return T{};
        T command = std::get<T>(posted[0]);
        posted.clear();
        return command;
    }
    // A program's reads: which program the unit holds, its program areas,
    // which program the unit holds again.
    struct Reads {
        midi::Read before, program, after;
    };
    Reads settle_and_read(library::Backup& backup) {
        now += 349ms;
        backup.tick();
        EXPECT_TRUE(posted.empty()) << "read before the unit settled";
        now += 1ms;
        backup.tick();
        EXPECT_EQ(posted.size(), 3u);
        if (posted.size() != 3 || !std::ranges::all_of(posted, [](const auto& c) {
                return std::holds_alternative<midi::Read>(c);
            }))
            return {};
        Reads reads{std::get<midi::Read>(posted[0]), std::get<midi::Read>(posted[1]), std::get<midi::Read>(posted[2])};
        posted.clear();
        return reads;
    }
    // The Setup area naming the slot as selected (no_program: a bank select
    // no bank has).
    static constexpr unsigned no_program = 999;
    static midi::Data setup_of(unsigned index, uint64_t read) {
        const auto& setup = params::area_by_id(map(), "setup");
        const auto select = sim::program_select(index / 64 % 8, index % 64);
        midi::Bytes bytes(setup.size, 0);
        bytes[4] = 85;
        bytes[5] = index == no_program ? 99 : select.bank_lsb;
        bytes[6] = select.program;
        return midi::Data{setup.address.linear(), bytes, read, 0};
    }
    // The unit answers the reads: Setup names `before` and `after`; the
    // program read ends as `program` says.
    void answer(library::Backup& backup, const Reads& reads, unsigned before, unsigned after,
                midi::ReadDone program) {
        EXPECT_TRUE(backup.handle(setup_of(before, reads.before.id)));
        EXPECT_TRUE(backup.handle(midi::ReadDone{{}, {}, false, 0, reads.before.id}));
        program.read = reads.program.id;
        EXPECT_TRUE(backup.handle(program));
        EXPECT_TRUE(backup.handle(setup_of(after, reads.after.id)));
        EXPECT_TRUE(backup.handle(midi::ReadDone{{}, {}, false, 0, reads.after.id}));
    }

    Clock::time_point now{};
    std::vector<midi::MidiCommand> posted;
};

TEST_F(BackupSteps, SelectsSettlesReadsTheProgramAreasAndRetriesOnce) {
    auto backup = make(index_of(4, 0), 3);
    backup.start();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out"));
    auto select = take<midi::Send>();
    EXPECT_EQ(select.messages, std::vector<midi::Bytes>{select_message(index_of(4, 0))});
    EXPECT_EQ(select.write, 0u);
    EXPECT_EQ(select.pause_ms, 0u);
    EXPECT_EQ(backup.progress().current, "E01");

    // Which program the unit holds, every program area, which program it
    // holds then: nothing else of the unit's settings.
    const Reads read = settle_and_read(backup);
    EXPECT_GE(read.before.id, library::backup_read_ids);
    EXPECT_GT(read.program.id, read.before.id);
    EXPECT_GT(read.after.id, read.program.id);
    std::vector<std::string> labels;
    for (const auto& area : map().areas)
        if (params::is_program_area(area)) labels.push_back(area.label);
    std::vector<std::string> asked;
    for (const auto& r : read.program.requests) asked.push_back(r.label);
    EXPECT_EQ(asked, labels);
    for (const auto* setup_read : {&read.before, &read.after}) {
        ASSERT_EQ(setup_read->requests.size(), 1u);
        EXPECT_EQ(setup_read->requests[0].address, params::area_by_id(map(), "setup").address);
    }

    // Its own reads' events are its own; everything else is the owner's.
    const auto& an = params::area_by_id(map(), "an");
    EXPECT_TRUE(backup.handle(midi::Data{an.address.linear(), {1, 2}, read.program.id, 0}));
    EXPECT_TRUE(backup.handle(midi::Progress{"Reading… 3 / 64"}));
    const midi::MidiEvent others[] = {midi::Data{an.address.linear(), {1}, 0, 0},
                                      midi::Data{an.address.linear(), {1}, read.after.id + 1, 0},
                                      midi::ReadDone{{}, {}, false, 0, 7},
                                      midi::Sent{5, 0},
                                      midi::Connected{"JD-Xi"},
                                      midi::Error{"Could not open the output: x"}};
    for (const auto& e : others) EXPECT_FALSE(backup.handle(e)) << e.index();
    EXPECT_TRUE(posted.empty());

    // An area missing: the program is selected and read once more, then
    // reported, and the next one follows.
    now += 2s;
    answer(backup, read, index_of(4, 0), index_of(4, 0), midi::ReadDone{{"Analog"}, {}, false, 1, 0});
    EXPECT_EQ(take<midi::Send>().messages, std::vector<midi::Bytes>{select_message(index_of(4, 0))});
    const Reads again = settle_and_read(backup);
    EXPECT_GT(again.before.id, read.after.id);
    // A late reply of the first read is still its own, and changes nothing.
    EXPECT_TRUE(backup.handle(midi::ReadDone{{}, {}, false, 1, read.after.id}));
    EXPECT_TRUE(posted.empty());
    now += 2300ms;
    answer(backup, again, index_of(4, 0), index_of(4, 0),
           midi::ReadDone{{"Analog", "Drum kit"}, {"Drum kit"}, false, 1, 0});
    ASSERT_EQ(backup.results().size(), 1u);
    EXPECT_EQ(backup.results()[0].code, "E01");
    EXPECT_EQ(backup.results()[0].problem, "no reply for: Analog; damaged reply for: Drum kit");
    EXPECT_TRUE(backup.results()[0].file.empty());
    EXPECT_EQ(take<midi::Send>().messages, std::vector<midi::Bytes>{select_message(index_of(4, 1))});

    // 5 s for the first program (two reads): 10 s for the two left.
    auto progress = backup.progress();
    EXPECT_EQ(progress.done, 1u);
    EXPECT_EQ(progress.total, 3u);
    EXPECT_EQ(progress.current, "E02");
    ASSERT_TRUE(progress.seconds_left);
    EXPECT_DOUBLE_EQ(*progress.seconds_left, 10.0);

    // A unit that answers nothing at all.
    answer(backup, settle_and_read(backup), index_of(4, 1), index_of(4, 1),
           midi::ReadDone{{"Program"}, {}, true, 1, 0});
    take<midi::Send>();
    answer(backup, settle_and_read(backup), index_of(4, 1), index_of(4, 1),
           midi::ReadDone{{"Program"}, {}, true, 1, 0});
    EXPECT_EQ(backup.results().at(1).problem, "no reply at all");
    EXPECT_EQ(take<midi::Send>().messages, std::vector<midi::Bytes>{select_message(index_of(4, 2))});

    // The unit going away ends it: the rest fails, nothing more is posted.
    EXPECT_FALSE(backup.handle(midi::Disconnected{midi::unit_gone_text}));
    EXPECT_TRUE(backup.finished());
    EXPECT_FALSE(backup.cancelled());
    ASSERT_EQ(backup.results().size(), 3u);
    EXPECT_EQ(backup.results()[2].code, "E03");
    EXPECT_EQ(backup.results()[2].problem, midi::unit_gone_text);
    EXPECT_EQ(backup.kept(), 0u);
    backup.tick();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(entries(dir / "out").empty());
}

// A read that something else overtook: the unit held another program before
// or after it (another editor selected one), or the unit sent data no read of
// the backup asked for (another reader at the unit). The program is selected
// and read again, three reads in all, then reported; never kept.
TEST_F(BackupSteps, AnOvertakenReadIsMadeAgainThenReported) {
    const unsigned e01 = index_of(4, 0), e24 = index_of(4, 23);
    const auto& an = params::area_by_id(map(), "an");
    const midi::Data foreign{an.address.linear(), {1}, 0, 0};
    const struct {
        const char* what;
        unsigned before, after;
        bool data_while_settling, data_while_reading;
        const char* problem;
    } cases[] = {
        {"selected before the read", e24, e01, false, false, "another program was selected during its read"},
        {"selected during the read", e01, e24, false, false, "another program was selected during its read"},
        {"selected and back", e24, e24, false, false, "another program was selected during its read"},
        {"Setup names no program", no_program, e01, false, false, "another program was selected during its read"},
        {"another reader while settling", e01, e01, true, false, "something else read the unit during its read"},
        {"another reader during the read", e01, e01, false, true, "something else read the unit during its read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        auto backup = make(e01, 2);
        backup.start();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            EXPECT_EQ(take<midi::Send>().messages, std::vector<midi::Bytes>{select_message(e01)}) << attempt;
            if (c.data_while_settling) {
                EXPECT_FALSE(backup.handle(foreign));
            }
            const Reads reads = settle_and_read(backup);
            if (c.data_while_reading) {
                EXPECT_FALSE(backup.handle(foreign));
            }
            answer(backup, reads, c.before, c.after, midi::ReadDone{});
            EXPECT_TRUE(backup.results().empty() || attempt == 3);
        }
        ASSERT_EQ(backup.results().size(), 1u);
        EXPECT_EQ(backup.results()[0].problem, c.problem);
        EXPECT_TRUE(backup.results()[0].file.empty());
        EXPECT_EQ(backup.kept(), 0u);
        // The next program starts afresh: one clean read keeps it.
        EXPECT_EQ(take<midi::Send>().messages, std::vector<midi::Bytes>{select_message(e01 + 1)});
        const Reads clean = settle_and_read(backup);
        EXPECT_TRUE(backup.handle(midi::Data{an.address.linear(), midi::Bytes(an.size, 0), clean.program.id, 0}));
        answer(backup, clean, e01 + 1, e01 + 1, midi::ReadDone{});
        EXPECT_TRUE(backup.finished());
        ASSERT_EQ(backup.results().size(), 2u);
        EXPECT_EQ(backup.results()[1].problem, "");
        EXPECT_EQ(backup.kept(), 1u);
        std::filesystem::remove_all(dir / "out");
    }
}

TEST_F(BackupSteps, AFolderThatCannotBeMadeFailsEveryProgram) {
    util::write_file_atomic(dir / "out", {1});
    auto backup = make(index_of(7, 62), 2);
    backup.start();
    EXPECT_TRUE(backup.finished());
    EXPECT_TRUE(posted.empty());
    ASSERT_EQ(backup.results().size(), 2u);
    EXPECT_EQ(backup.results()[1].code, "H64");
    EXPECT_EQ(backup.results()[1].problem.rfind("could not create " + util::path_utf8(dir / "out") + ": ", 0), 0u)
        << backup.results()[1].problem;
}

TEST(BackupNames, FileNamesAreSafeOnEveryPlatform) {
    const struct {
        std::string name;
        std::string file;
    } cases[] = {
        {"Soft Pad", "E05 Soft Pad.syx"},
        {"A/B", "E05 A_B.syx"},
        {"<>:\"/\\|?*", "E05 _________.syx"},
        {"a\tb\x01\x7f", "E05 a_b__.syx"},
        {"Pad...", "E05 Pad.syx"},
        {"Pad. .", "E05 Pad.syx"},
        {"  Lead", "E05   Lead.syx"},
        {"...", "E05.syx"},
        {"", "E05.syx"},
        {std::string(70, 'x'), "E05 " + std::string(64, 'x') + ".syx"},
        // Never half of a character.
        {std::string(63, 'x') + "\xc3\xa9", "E05 " + std::string(63, 'x') + ".syx"},
        {std::string(62, 'x') + "\xc3\xa9", "E05 " + std::string(62, 'x') + "\xc3\xa9.syx"},
        {std::string(63, 'x') + ". x", "E05 " + std::string(63, 'x') + ".syx"},
    };
    for (const auto& c : cases) EXPECT_EQ(library::backup_file_name("E05", c.name), c.file) << c.name;
}

TEST_F(TempFolder, BackupFolderIsNamedByTheTimeAndNumberedWhenTaken) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 17;
    local.tm_hour = 9;
    local.tm_min = 5;
    const char* expected[] = {"Backup 2026-12-17 09-05", "Backup 2026-12-17 09-05 2", "Backup 2026-12-17 09-05 3"};
    for (const char* name : expected) {
        const auto folder = library::backup_folder(dir, local);
        EXPECT_EQ(folder, dir / name);
        std::filesystem::create_directories(folder);
    }
    EXPECT_EQ(util::path_utf8(library::backup_folder(dir).filename()).rfind("Backup 20", 0), 0u);
}

// The real worker on virtual ports and the simulated unit.
class BackupOfUnit : public TempFolder {
protected:
    std::shared_ptr<midi::VirtualMidi> midi = midi::VirtualMidi::create();
    sim::VirtualUnit unit{midi, map()};
    midi::MidiLink link{midi};
    // Every command the backup posted, in order.
    std::vector<midi::MidiCommand> posted;

    void TearDown() override {
        link.close(2000ms);
        TempFolder::TearDown();
    }

    void connect() {
        auto e = link.recv_event_for(5s);
        ASSERT_TRUE(e && std::holds_alternative<midi::Connected>(*e));
    }

    // `count` programs from E01 into dir/backup.
    library::Backup make(unsigned count, std::chrono::milliseconds settle, std::optional<unsigned> restore = {}) {
        library::BackupOptions options;
        options.folder = dir / "backup";
        options.count = count;
        options.settle = settle;
        options.restore = restore;
        return library::Backup(
            shared_map(), options,
            [this](midi::MidiCommand c) {
                posted.push_back(c);
                link.post(std::move(c));
            },
            [] { return Clock::now(); });
    }

    // Feeds the worker's events to the backup until `done`; `each` after every event.
    bool run(library::Backup& backup, const std::function<bool()>& done,
             const std::function<void(const midi::MidiEvent&, bool)>& each = {}) {
        const auto end = Clock::now() + 120s;
        while (!done()) {
            if (Clock::now() > end) return false;
            if (auto e = link.recv_event_for(2ms)) {
                const bool mine = backup.handle(*e);
                if (each) each(*e, mine);
            }
            backup.tick();
        }
        return true;
    }

    // The file holds exactly what the unit holds for the slot.
    void expect_file_of(const std::filesystem::path& file, unsigned index) {
        const auto stored = unit.with_model([&](sim::UnitModel& m) { return m.stored_program(index / 64, index % 64); });
        const auto name = params::area_name(stored, map(), "prog");
        EXPECT_EQ(file, dir / "backup" / util::utf8_path(library::backup_file_name(code_of(index), name)));
        EXPECT_EQ(util::read_file(file).bytes, params::syx_bytes(stored, map())) << file;
    }

    size_t selects_of(unsigned index) {
        size_t n = 0;
        for (const auto& r : unit.log()) n += r.message == select_message(index);
        return n;
    }
};

// All 256 user programs, each file byte for byte the unit's program; the
// program chosen for the end is selected last.
TEST_F(BackupOfUnit, EveryUserProgramIsKeptAsTheUnitHoldsIt) {
    connect();
    auto backup = make(256, 0ms, index_of(2, 11));
    backup.start();
    ASSERT_TRUE(run(backup, [&] { return backup.finished(); }));
    EXPECT_FALSE(backup.cancelled());
    EXPECT_EQ(backup.kept(), 256u);
    ASSERT_EQ(backup.results().size(), 256u);
    for (unsigned i = 0; i < 256; ++i) {
        const auto& r = backup.results()[i];
        SCOPED_TRACE(r.code);
        EXPECT_EQ(r.code, code_of(index_of(4, 0) + i));
        EXPECT_EQ(r.problem, "");
        expect_file_of(r.file, index_of(4, 0) + i);
    }
    EXPECT_EQ(entries(dir / "backup").size(), 256u);
    // Names as the unit gives them, and as files take them.
    const struct {
        unsigned index;
        const char* name;
        const char* file;
    } named[] = {{index_of(4, 0), "USER E01", "E01 USER E01.syx"},
                 {index_of(4, 2), "USER E03 A/B", "E03 USER E03 A_B.syx"},
                 {index_of(4, 4), "USER E05 ...", "E05 USER E05.syx"},
                 {index_of(7, 63), "USER H64", "H64 USER H64.syx"}};
    for (const auto& n : named) {
        const auto& r = backup.results()[n.index - index_of(4, 0)];
        EXPECT_EQ(r.name, n.name);
        EXPECT_EQ(r.file.filename(), n.file);
    }
    unit.flush();
    const auto log = unit.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, select_message(index_of(2, 11)));
    EXPECT_EQ(unit.with_model([](sim::UnitModel& m) { return m.selected(); }), "C12");
    EXPECT_FALSE(backup.progress().seconds_left);
}

// A program whose Analog area never answers is selected and read once more,
// then reported; a slow one is waited for; the others are kept.
TEST_F(BackupOfUnit, AProgramMissingAnAreaIsReadAgainOnceThenReported) {
    sim::Faults faults;
    faults.failing_programs.ids = {"E02"};
    faults.slow_programs.ids = {"E03"};
    faults.delay = 30ms;  // each of its 64 areas
    unit.set_faults(faults);
    connect();
    auto backup = make(3, 10ms);
    backup.start();
    ASSERT_TRUE(run(backup, [&] { return backup.finished(); }));
    ASSERT_EQ(backup.results().size(), 3u);
    EXPECT_EQ(backup.kept(), 2u);
    EXPECT_EQ(backup.results()[1].code, "E02");
    EXPECT_EQ(backup.results()[1].problem, "no reply for: Analog");
    EXPECT_TRUE(backup.results()[1].file.empty());
    EXPECT_EQ(selects_of(index_of(4, 1)), 2u);
    EXPECT_EQ(selects_of(index_of(4, 2)), 1u);
    expect_file_of(backup.results()[0].file, index_of(4, 0));
    expect_file_of(backup.results()[2].file, index_of(4, 2));
    EXPECT_EQ(entries(dir / "backup").size(), 2u);
    // No program to select again: nothing after the last read.
    ASSERT_TRUE(std::holds_alternative<midi::Read>(posted.back()));
}

// Cancelled while a program is being read: nothing more is asked of the unit
// but the select of the program chosen for the end; the files written stay,
// each whole, and nothing else is in the folder.
TEST_F(BackupOfUnit, CancelLeavesOnlyWholeFiles) {
    connect();
    auto backup = make(8, 0ms, index_of(0, 0));
    backup.start();
    size_t posted_at_cancel = 0;
    bool read_done_after_cancel = false;
    ASSERT_TRUE(run(
        backup, [&] { return read_done_after_cancel; },
        [&](const midi::MidiEvent& e, bool mine) {
            if (!backup.finished() && backup.results().size() == 3 && std::holds_alternative<midi::Progress>(e)) {
                backup.cancel();
                posted_at_cancel = posted.size();
            } else if (backup.cancelled() && std::holds_alternative<midi::ReadDone>(e)) {
                EXPECT_TRUE(mine);
                read_done_after_cancel = true;
            }
        }));
    EXPECT_TRUE(backup.finished());
    EXPECT_TRUE(backup.cancelled());
    EXPECT_EQ(backup.results().size(), 3u);
    EXPECT_EQ(backup.kept(), 3u);
    ASSERT_EQ(posted.size(), posted_at_cancel);
    const auto* restore = std::get_if<midi::Send>(&posted.back());
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->messages, std::vector<midi::Bytes>{select_message(index_of(0, 0))});
    EXPECT_EQ(entries(dir / "backup"),
              (std::vector<std::string>{"E01 USER E01.syx", "E02 USER E02 PAD.syx", "E03 USER E03 A_B.syx"}));
    for (unsigned i = 0; i < 3; ++i) expect_file_of(backup.results()[i].file, index_of(4, i));
}

// Another editor at the same unit while E02 is read (its program areas come
// slowly): it selects E24, or reads an area of its own. The backup notices and
// reads E02 again; when that goes on at every read, E02 is reported and no file
// holds anything but a slot's own program.
TEST_F(BackupOfUnit, AnotherEditorAtTheUnitNeverEndsUpInAFile) {
    midi::MidiLink other{midi};
    ASSERT_TRUE(other.recv_event_for(5s));
    sim::Faults faults;
    faults.slow_programs.ids = {"E02"};
    faults.delay = 10ms;
    unit.set_faults(faults);
    connect();
    const auto& last_area = [] {
        const params::Area* last = nullptr;
        for (const auto& area : map().areas)
            if (params::is_program_area(area)) last = &area;
        return *last;
    }();
    size_t program_areas = 0;
    for (const auto& area : map().areas) program_areas += params::is_program_area(area);
    const std::string fifth = "Reading\u2026 5 / " + std::to_string(program_areas);

    const midi::MidiCommand select_e24 = midi::Send{{select_message(index_of(4, 23))}, 0, 0};
    const midi::MidiCommand read_area = midi::Read{{{last_area.label, last_area.address, uint32_t(last_area.size)}}, 9};
    const struct {
        const char* what;
        const midi::MidiCommand* action;
        int times;  // reads of E02 it overtakes
        const char* problem;
    } cases[] = {
        {"selects another program once", &select_e24, 1, ""},
        {"reads the unit once", &read_area, 1, ""},
        {"selects another program at every read", &select_e24, 3, "another program was selected during its read"},
        {"reads the unit at every read", &read_area, 3, "something else read the unit during its read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "backup");
        const size_t selects_before = selects_of(index_of(4, 1));
        auto backup = make(3, 0ms);
        backup.start();
        int done = 0;
        ASSERT_TRUE(run(
            backup, [&] { return backup.finished(); },
            [&](const midi::MidiEvent& e, bool) {
                const auto* progress = std::get_if<midi::Progress>(&e);
                if (progress && progress->text == fifth && backup.progress().current == "E02" && done < c.times) {
                    other.post(*c.action);
                    ++done;
                }
            }));
        unit.flush();
        EXPECT_EQ(done, c.times);
        ASSERT_EQ(backup.results().size(), 3u);
        EXPECT_EQ(backup.results()[1].problem, c.problem);
        EXPECT_EQ(selects_of(index_of(4, 1)) - selects_before, size_t(c.times < 3 ? c.times + 1 : 3));
        for (unsigned i = 0; i < 3; ++i)
            if (backup.results()[i].problem.empty()) expect_file_of(backup.results()[i].file, index_of(4, i));
        EXPECT_EQ(backup.kept(), c.times < 3 ? 3u : 2u);
        EXPECT_EQ(entries(dir / "backup").size(), backup.kept());
    }
    other.close(2000ms);
}

// The unit switched off half-way: the rest fails with the worker's words.
TEST_F(BackupOfUnit, UnitGoingAwayFailsTheRest) {
    connect();
    auto backup = make(4, 0ms, index_of(0, 0));
    backup.start();
    ASSERT_TRUE(run(
        backup, [&] { return backup.finished(); },
        [&](const midi::MidiEvent&, bool) {
            if (backup.results().size() == 1 && unit.present()) unit.vanish();
        }));
    ASSERT_EQ(backup.results().size(), 4u);
    EXPECT_EQ(backup.kept(), 1u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(backup.results()[i].problem, midi::unit_gone_text) << i;
    EXPECT_EQ(entries(dir / "backup").size(), 1u);
    // No select for the end on a unit that is gone.
    for (const auto& c : posted) {
        if (const auto* send = std::get_if<midi::Send>(&c)) {
            EXPECT_NE(send->messages, std::vector<midi::Bytes>{select_message(0)});
        }
    }
}

}  // namespace
