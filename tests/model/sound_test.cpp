// The sound's owner against the real worker and the simulated unit on virtual
// ports, with no window: what reaches the unit, what the image holds, and what
// the status claims.
#include "model/sound.hpp"

#include <gtest/gtest.h>

#include "params/sysex.hpp"
#include "params/values.hpp"
#include "sound_rig.hpp"
#include "util/files.hpp"

namespace {

using namespace model_test;
using namespace std::chrono_literals;

// "Reading… k / 66" for the area with that id.
std::string reading_text(const char* id) {
    const auto& areas = shared_map().areas;
    for (size_t k = 0; k < areas.size(); ++k)
        if (areas[k].id == id) return "Reading… " + std::to_string(k + 1) + " / " + std::to_string(areas.size());
    return "";
}

// The edit is made after the Analog area was asked for and before its reply
// arrives: the reply carries the old value.
TEST(SoundEdits, AnEditDuringAReadSurvivesItAndReachesTheUnitAtOnce) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    rig.slow_area("an", 300ms);
    const auto& cutoff = param("analog", "Cutoff");
    const int32_t was = *value(rig.sound.image(), "an", cutoff);
    const int32_t want = was == 100 ? 90 : 100;
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text == reading_text("an"); }));
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, want));
    // It reaches the unit before the read ends.
    const Bytes edit = params::data_set(params::area_by_id(shared_map(), "an").address.linear() + uint32_t(cutoff.o),
                                        Bytes{uint8_t(want)});
    ASSERT_TRUE(rig.run_until([&] {
        auto got = rig.received();
        return std::find(got.begin(), got.end(), edit) != got.end();
    }, 2s));
    EXPECT_TRUE(rig.sound.reading());
    ASSERT_TRUE(rig.run_until([&] { return !rig.sound.reading(); }));
    EXPECT_EQ(value(rig.sound.image(), "an", cutoff), want) << "the read put the old value back";
    EXPECT_EQ(value(rig.unit.memory(), "an", cutoff), want);
    EXPECT_TRUE(rig.sound.edited()) << "the edit came after the read began";
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.sound.image()), program_areas(rig.unit.memory()));
}

TEST(SoundEdits, ANameTypedBeforeItsAreaArrivesIsKept) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    rig.slow_area("an", 300ms);
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text == reading_text("an"); }));
    ASSERT_TRUE(rig.sound.set_name("an", "TYPED"));
    ASSERT_TRUE(rig.connect_and_read());
    EXPECT_EQ(params::area_name(rig.sound.image(), shared_map(), "an"), "TYPED");
    EXPECT_EQ(params::area_name(rig.unit.memory(), shared_map(), "an"), "TYPED");
}

TEST(SoundReads, AReadClickWhileOneRunsIsNotQueued) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    const size_t before = rig.received().size();
    for (int i = 0; i < 3; ++i) rig.sound.read();
    ASSERT_TRUE(rig.quiet());
    // One read of every area: one request each.
    EXPECT_EQ(rig.received().size() - before, shared_map().areas.size());
}

TEST(SoundReads, SentArmsTheReadBackWhoseEndLeavesTheWorkUnsaved) {
    std::vector<midi::MidiCommand> posted;
    auto now = std::make_shared<Clock::time_point>(Clock::now());
    model::Sound sound(std::make_shared<const params::ParamMap>(shared_map()),
                       [&](midi::MidiCommand c) { posted.push_back(std::move(c)); }, [now] { return *now; });
    sound.handle(midi::Connected{"JD-Xi"});
    ASSERT_EQ(posted.size(), 1u);
    const uint64_t first = std::get<midi::Read>(posted[0]).id;
    sound.handle(midi::Data{params::area_by_id(shared_map(), "an").address.linear(), Bytes(64, 1), first, 0});
    sound.handle(midi::ReadDone{{}, {}, false, 1.0f, first});
    ASSERT_TRUE(sound.set_param("an", param("analog", "Cutoff"), 5));
    EXPECT_TRUE(sound.edited());
    *now += 16ms;
    sound.tick();  // the edit leaves
    ASSERT_EQ(posted.size(), 2u);
    const uint64_t write = std::get<midi::Send>(posted[1]).write;
    sound.handle(midi::Sent{5, write});
    *now += 299ms;
    sound.tick();
    EXPECT_EQ(posted.size(), 2u);
    *now += 1ms;
    sound.tick();
    ASSERT_EQ(posted.size(), 3u);
    const auto& check = std::get<midi::Read>(posted[2]);
    sound.handle(midi::ReadDone{{}, {}, false, 1.0f, check.id});
    EXPECT_TRUE(sound.edited()) << "the unit holding the edits does not store them";
}

// The read-back slot is one: a late Sent of an older send moves its time but
// keeps the check of the program select made since, which no read has seen.
TEST(SoundReads, ALateSentDoesNotTakeTheSelectsReadBack) {
    std::vector<midi::MidiCommand> posted;
    auto now = std::make_shared<Clock::time_point>(Clock::now());
    model::Sound sound(std::make_shared<const params::ParamMap>(shared_map()),
                       [&](midi::MidiCommand c) { posted.push_back(std::move(c)); }, [now] { return *now; });
    sound.handle(midi::Connected{"JD-Xi"});
    const uint64_t before_select = std::get<midi::Read>(posted.back()).id;
    sound.step(+1);
    const uint64_t select = std::get<midi::Send>(posted.back()).write;
    *now += 100ms;
    sound.handle(midi::Sent{8, select - 1});  // an earlier send's report, late
    *now += 300ms;
    sound.tick();
    ASSERT_TRUE(std::holds_alternative<midi::Read>(posted.back()));
    EXPECT_NE(std::get<midi::Read>(posted.back()).id, before_select) << "no read after the select";
}

// A read-back armed before the connection was lost would only replace the
// reason with "not connected".
TEST(SoundReads, ALostConnectionDropsTheArmedReadBack) {
    std::vector<midi::MidiCommand> posted;
    auto now = std::make_shared<Clock::time_point>(Clock::now());
    model::Sound sound(std::make_shared<const params::ParamMap>(shared_map()),
                       [&](midi::MidiCommand c) { posted.push_back(std::move(c)); }, [now] { return *now; });
    sound.handle(midi::Connected{"JD-Xi"});
    sound.handle(midi::Sent{5, 0});
    sound.handle(midi::Disconnected{"The JD-Xi went away."});
    EXPECT_FALSE(sound.connected().has_value());
    EXPECT_FALSE(sound.reading());
    const size_t before = posted.size();
    *now += 1s;
    sound.tick();
    EXPECT_EQ(posted.size(), before);
    EXPECT_EQ(sound.status().text, "The JD-Xi went away.");
}

// A file of the sound as the editor shows it, with Analog named "FROM FILE".
bool write_renamed_copy(Rig& rig, const TempFile& file) {
    params::ProgramImage image = rig.sound.image();
    params::write_area_name(image, shared_map(), "an", "FROM FILE");
    return !util::write_file_atomic(file.path, params::syx_bytes(image, shared_map()));
}

// The last program area of the map (the last read).
const params::Area& last_program_area() {
    const params::Area* last = nullptr;
    for (const auto& area : shared_map().areas)
        if (params::is_program_area(area)) last = &area;
    return *last;
}

// A file loaded while a read runs: the read that ends first is not the check.
TEST(SoundFiles, ALoadIsVerifiedByTheReadAfterItsSend) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    TempFile file;
    ASSERT_TRUE(write_renamed_copy(rig, file));
    rig.slow_replies(5ms);
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text == "Reading… 2 / 66"; }));
    rig.sound.load(file.path);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Sent and", 0) == 0; }, 40s))
        << rig.sound.status().text;
    EXPECT_EQ(rig.sound.status().text, "Sent and verified: the JD-Xi holds exactly the file.");
    // Claimed only once the unit held the file.
    EXPECT_EQ(params::area_name(rig.unit.memory(), shared_map(), "an"), "FROM FILE");
    const auto claims = std::count(rig.statuses.begin(), rig.statuses.end(),
                                   std::string("Sent and verified: the JD-Xi holds exactly the file."));
    EXPECT_EQ(claims, 1);
}

// Only program data goes to the unit from a file, rebuilt from what was
// parsed; the status says what was left out.
TEST(SoundFiles, OnlyTheProgramGoesToTheUnitAndTheRestIsNamed) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    params::ProgramImage file_image;
    file_image.areas["an"] = *rig.sound.image().get("an");
    params::write_area_name(file_image, shared_map(), "an", "ONLY ME");
    Bytes bytes = params::syx_bytes(file_image, shared_map());
    // Master Key Shift, in the System area.
    const Bytes system = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x02, 0x00, 0x00, 0x04, 0x58, 0x22, 0xF7};
    bytes.insert(bytes.end(), system.begin(), system.end());
    TempFile file;
    ASSERT_FALSE(util::write_file_atomic(file.path, bytes));
    const auto sys_before = *rig.unit.memory().get("sys");
    const size_t log_before = rig.received().size();
    rig.sound.load(file.path);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Sent", 0) == 0 && !rig.sound.verifying(); },
                              20s));
    EXPECT_EQ(rig.sound.status().text,
              "Sent and verified: the JD-Xi holds exactly the file. (1 block outside the program was left out) "
              "(63 of the 64 program blocks are not in the file)");
    EXPECT_EQ(*rig.unit.memory().get("sys"), sys_before);
    EXPECT_EQ(params::area_name(rig.unit.memory(), shared_map(), "an"), "ONLY ME");
    const auto got = rig.received();
    for (size_t i = log_before; i < got.size(); ++i)
        EXPECT_NE(got[i], system) << "the System data set reached the unit";
}

// A file without one of the program's blocks is loaded and verified; the
// status names the block it lacked, which stays as the unit had it.
TEST(SoundFiles, AFileThatLacksABlockSaysWhich) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    params::ProgramImage file_image = rig.sound.image();
    file_image.areas.erase("an");
    (void)params::write_value(file_image, "d1p0", param("snPartial", "Cutoff"), 17);
    TempFile file;
    ASSERT_FALSE(util::write_file_atomic(file.path, params::syx_bytes(file_image, shared_map())));
    const auto analog_before = *rig.unit.memory().get("an");
    rig.sound.load(file.path);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Sent", 0) == 0 && !rig.sound.verifying(); },
                              20s));
    EXPECT_EQ(rig.sound.status().text,
              "Sent and verified: the JD-Xi holds exactly the file. (not in the file: Analog)");
    EXPECT_EQ(*rig.unit.memory().get("an"), analog_before);
    EXPECT_EQ(value(rig.unit.memory(), "d1p0", param("snPartial", "Cutoff")), 17);
}

TEST(SoundFiles, AnEditAfterTheLoadIsTheUsersNotADifference) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    params::ProgramImage file_image = rig.sound.image();
    const auto& cutoff = param("analog", "Cutoff");
    (void)params::write_value(file_image, "an", cutoff, 11);
    TempFile file;
    ASSERT_FALSE(util::write_file_atomic(file.path, params::syx_bytes(file_image, shared_map())));
    rig.sound.load(file.path);
    ASSERT_TRUE(rig.sound.verifying());
    rig.frame();
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, 99));
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Sent", 0) == 0 && !rig.sound.verifying(); },
                              40s));
    EXPECT_EQ(rig.sound.status().text, "Sent and verified: the JD-Xi holds exactly the file.");
    EXPECT_EQ(value(rig.unit.memory(), "an", cutoff), 99);
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.sound.image()), program_areas(rig.unit.memory()));
}

// A reply that carries only part of an area: the bytes that never came are
// unknown, not zeros; Save leaves the block out and says so.
TEST(SoundFiles, BytesThatNeverCameAreUnknownAndNotSaved) {
    Rig rig;
    sim::Faults faults;
    faults.short_reply.ids = {"an"};
    rig.unit.set_faults(faults);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Read, but no reply for: Analog", 0) == 0; }));
    const auto& name_byte = param("analog", "Shape");
    const auto& level = param("analog", "Level");  // past the half that came
    const auto& an = params::area_by_id(shared_map(), "an");
    ASSERT_LT(size_t(name_byte.o), an.size / 2);
    ASSERT_GE(size_t(level.o), an.size / 2);
    EXPECT_EQ(rig.sound.value("an", name_byte), value(rig.unit.memory(), "an", name_byte));
    EXPECT_EQ(rig.sound.value("an", level), std::nullopt);
    EXPECT_EQ(rig.sound.value("d1p0", param("snPartial", "Cutoff")),
              value(rig.unit.memory(), "d1p0", param("snPartial", "Cutoff")));

    TempFile file;
    rig.sound.save(file.path);
    EXPECT_EQ(rig.sound.status().kind, params::StatusKind::error);
    EXPECT_EQ(rig.sound.status().text,
              "Saved " + file.path.string() + ", but without Analog: not all of it was read.");
    params::ProgramImage saved;
    for (const auto& m : params::cut_segments(*util::read_file(file.path).bytes))
        if (auto set = params::parse_data_set(m)) params::merge(saved, shared_map(), set->address, set->data);
    EXPECT_EQ(saved.get("an"), nullptr);
    EXPECT_EQ(*saved.get("d1p0"), *rig.unit.memory().get("d1p0"));

    // An edit makes its bytes known.
    ASSERT_TRUE(rig.sound.set_param("an", level, 5));
    EXPECT_EQ(rig.sound.value("an", level), 5);
}

// Replies that arrive with a wrong checksum are refused and named apart from
// silence; what they carried stays unknown.
TEST(SoundReads, SpoiledRepliesAreNotTakenAndAreNamed) {
    Rig rig;
    sim::Faults faults;
    faults.corrupt.ids = {"an"};
    faults.drop.ids = {"d2p0"};
    rig.unit.set_faults(faults);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Read, but", 0) == 0; }, 20s));
    EXPECT_EQ(rig.sound.status().text, "Read, but no reply for: Digital 2 partial 1; no valid reply for: Analog");
    EXPECT_EQ(rig.sound.value("an", param("analog", "Cutoff")), std::nullopt);
}

// Compare plays the sound as read: a byte that read never brought is not sent
// as the zero the image holds, and shows as unknown; the edit comes back after.
TEST(SoundFiles, CompareNeverSendsWhatWasNotRead) {
    Rig rig;
    sim::Faults faults;
    faults.short_reply.ids = {"an"};
    rig.unit.set_faults(faults);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Read, but", 0) == 0; }));
    rig.unit.set_faults({});
    const auto& level = param("analog", "Level");  // in the half that never came
    const auto& shape = param("analog", "Shape");  // in the half that came
    const int32_t unit_level = *value(rig.unit.memory(), "an", level);
    const int32_t edited_level = unit_level == 100 ? 90 : 100;
    const int32_t edited_shape = *rig.sound.value("an", shape) == 0 ? 1 : 0;
    ASSERT_TRUE(rig.sound.set_param("an", level, edited_level));
    ASSERT_TRUE(rig.sound.set_param("an", shape, edited_shape));
    ASSERT_TRUE(rig.run_until([&] { return rig.quiet() && value(rig.unit.memory(), "an", shape) == edited_shape; }));

    rig.sound.set_compare(true);
    ASSERT_TRUE(rig.run_until([&] { return rig.quiet() && value(rig.unit.memory(), "an", shape) != edited_shape; }));
    EXPECT_EQ(value(rig.unit.memory(), "an", level), edited_level) << "the unknown byte was sent";
    EXPECT_EQ(rig.sound.value("an", level), std::nullopt);

    rig.sound.set_compare(false);
    ASSERT_TRUE(rig.run_until([&] { return rig.quiet() && value(rig.unit.memory(), "an", shape) == edited_shape; }));
    EXPECT_EQ(value(rig.unit.memory(), "an", level), edited_level);
    EXPECT_EQ(rig.sound.value("an", level), edited_level);
}

// Bytes holding a value outside the parameter's range (all zeros, for a
// parameter whose range does not hold zero) show as unknown.
TEST(SoundValues, AValueOutsideItsRangeIsUnknown) {
    model::Sound sound(std::make_shared<const params::ParamMap>(shared_map()), [](midi::MidiCommand) {},
                       [] { return Clock::now(); });
    const auto& an = params::area_by_id(shared_map(), "an");
    sound.handle(midi::Data{an.address.linear(), Bytes(an.size, 0), 1, 0});
    for (const char* name : {"Cutoff Keyfollow", "Env Velocity Sens"}) {
        const auto& p = param("analog", name);
        const auto raw = params::read_value(sound.image(), "an", p);
        ASSERT_TRUE(raw && (*raw < p.lo || *raw > p.hi)) << name;
        EXPECT_EQ(sound.value("an", p), std::nullopt) << name;
    }
    EXPECT_EQ(sound.value("an", param("analog", "Cutoff")), 0);
}

TEST(SoundHistory, AReadThatBringsOtherBytesDropsTheStepsOnThem) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    const auto& cutoff = param("analog", "Cutoff");
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, 40));
    ASSERT_TRUE(rig.quiet());
    ASSERT_EQ(rig.sound.history().size(), 1u);
    // Another program on the unit's panel, then Read.
    rig.unit.with_model([&](sim::UnitModel& unit) {
        (void)params::write_value(unit.memory(), "an", cutoff, 77);
        return 0;
    });
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.settled(); }));
    EXPECT_EQ(value(rig.sound.image(), "an", cutoff), 77);
    EXPECT_EQ(rig.sound.history().size(), 0u);
    EXPECT_FALSE(rig.sound.undo());
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(value(rig.unit.memory(), "an", cutoff), 77) << "undo wrote into the other program";
}

TEST(SoundPrograms, TheMenusKeepTheUsersChoiceWhileASelectIsOnItsWay) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    rig.slow_replies(3ms);
    rig.sound.choose(0, 0);
    rig.sound.select();  // A01
    ASSERT_TRUE(rig.connect_and_read());
    rig.sound.step(+1);  // A02; its read-back follows
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.reading(); }));
    rig.sound.step(+1);  // A03 while A02's read-back runs
    EXPECT_EQ(params::program_label(rig.sound.bank(), rig.sound.program()), "A03");
    ASSERT_TRUE(rig.run_until([&] { return !rig.sound.select_pending() && rig.sound.settled(); }, 30s));
    EXPECT_EQ(params::program_label(rig.sound.bank(), rig.sound.program()), "A03");
    EXPECT_EQ(params::area_name(rig.unit.memory(), shared_map(), "prog").substr(0, 9), "SIM P-A03");
}

// A program chosen in the menus and not selected yet stays chosen when a read
// ends that finds the unit still on its program; the menus follow the unit
// when its own panel selects another.
TEST(SoundPrograms, AChoiceWaitsThroughAReadUntilItIsSelected) {
    Rig rig;
    rig.slow_replies(5ms);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.reading(); }));
    rig.sound.choose(4, 53);  // E54, while the read after connecting runs
    ASSERT_TRUE(rig.run_until([&] { return !rig.sound.reading(); }, 30s));
    EXPECT_EQ(params::program_label(rig.sound.bank(), rig.sound.program()), "E54") << "a read took the choice";
    rig.sound.select();
    ASSERT_TRUE(rig.run_until([&] { return !rig.sound.select_pending() && rig.sound.settled(); }, 30s));
    EXPECT_EQ(rig.unit.with_model([](sim::UnitModel& u) { return u.selected(); }), "E54");

    rig.sound.choose(0, 9);  // A10 chosen, then the unit's panel selects B02
    rig.unit.with_model([](sim::UnitModel& u) {
        const auto select = sim::program_select(1, 1);
        u.load_program(select.bank_lsb, select.program);
        return 0;
    });
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return !rig.sound.reading(); }, 30s));
    EXPECT_EQ(params::program_label(rig.sound.bank(), rig.sound.program()), "B02");
}

// Auditioning another program sends only the bytes in which it differs from
// what the unit holds, verifies them, refuses edits meanwhile, and either goes
// back to the sound before (again only the differing bytes) or keeps it.
TEST(SoundAudition, SendsOnlyWhatDiffersAndGoesBackOrKeeps) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    const auto& cutoff = param("analog", "Cutoff");
    const auto& level = param("analog", "Level");
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, 30));
    ASSERT_TRUE(rig.quiet());
    const params::ProgramImage before = program_areas(rig.unit.memory());

    // The program auditioned: the unit's own with two values changed.
    params::ProgramImage other = before;
    ASSERT_TRUE(params::write_value(other, "an", cutoff, 99));
    ASSERT_TRUE(params::write_value(other, "an", level, *value(before, "an", level) == 10 ? 11 : 10));
    const size_t log_before = rig.unit.log().size();
    ASSERT_TRUE(rig.sound.audition(other, "Other"));
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.settled() && !rig.sound.verifying(); }));
    EXPECT_EQ(rig.sound.status().text, "Auditioning Other: verified, the JD-Xi holds it.");
    EXPECT_EQ(program_areas(rig.unit.memory()), other);
    EXPECT_EQ(program_areas(rig.sound.image()), other);
    // One data set, from the first to the last differing byte of the one area.
    std::vector<Bytes> sets;
    for (size_t i = log_before; i < rig.unit.log().size(); ++i)
        if (auto set = params::parse_data_set(rig.unit.log()[i].message)) sets.push_back(rig.unit.log()[i].message);
    ASSERT_EQ(sets.size(), 1u);
    const auto set = params::parse_data_set(sets[0]);
    const auto& an = params::area_by_id(shared_map(), "an");
    EXPECT_EQ(set->address, an.address.linear() + std::min(cutoff.o, level.o));
    EXPECT_EQ(set->data.size(), std::max(cutoff.o, level.o) - std::min(cutoff.o, level.o) + 1);

    EXPECT_FALSE(rig.sound.set_param("an", cutoff, 5)) << "edited the auditioned program";
    EXPECT_FALSE(rig.sound.undo());
    EXPECT_EQ(*value(rig.sound.edited_sound(), "an", cutoff), 30) << "save would keep the audition";

    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    EXPECT_FALSE(rig.sound.auditioning());
    EXPECT_EQ(program_areas(rig.unit.memory()), before);
    EXPECT_EQ(program_areas(rig.sound.image()), before);
    ASSERT_TRUE(rig.sound.undo()) << "the history of the sound before is kept";
    ASSERT_TRUE(rig.quiet());

    ASSERT_TRUE(rig.sound.audition(other, "Other"));
    rig.sound.keep_audition();
    ASSERT_TRUE(rig.quiet());
    EXPECT_FALSE(rig.sound.auditioning());
    EXPECT_EQ(program_areas(rig.unit.memory()), other);
    EXPECT_EQ(rig.sound.history().size(), 0u);
    ASSERT_TRUE(rig.sound.compare_reference());
    EXPECT_EQ(*rig.sound.compare_reference(), other);
    EXPECT_TRUE(rig.sound.set_param("an", cutoff, 5));
}

// A moving preview: the unit follows with at most one message per area every
// 15 ms, each carrying only bytes that changed; kept as an edit it is one undo
// step that takes the unit back.
TEST(SoundAudition, APreviewFollowsCoalescedAndKeepsAsOneStep) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    ASSERT_TRUE(rig.quiet());
    const params::ProgramImage before = program_areas(rig.unit.memory());
    const auto& cutoff = param("analog", "Cutoff");
    const auto& resonance = param("analog", "Resonance");
    const size_t log_before = rig.unit.log().size();
    const auto start = Clock::now();
    params::ProgramImage target = before;
    for (int v = 0; v < 40; ++v) {
        ASSERT_TRUE(params::write_value(target, "an", cutoff, v * 3));
        ASSERT_TRUE(params::write_value(target, "an", resonance, 100 - v));
        ASSERT_TRUE(rig.sound.preview(target, "Blend"));
        rig.sleep_frames(2ms);
    }
    const auto moved_for = Clock::now() - start;
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), target);
    EXPECT_EQ(program_areas(rig.sound.image()), target);
    size_t analog_sets = 0;
    const auto& an = params::area_by_id(shared_map(), "an");
    for (size_t i = log_before; i < rig.unit.log().size(); ++i) {
        const auto set = params::parse_data_set(rig.unit.log()[i].message);
        if (!set || set->address < an.address.linear() || set->address >= an.address.linear() + an.size) continue;
        ++analog_sets;
        EXPECT_LE(set->data.size(), std::max(cutoff.o, resonance.o) - std::min(cutoff.o, resonance.o) + 1);
    }
    EXPECT_GE(analog_sets, 1u);
    EXPECT_LE(analog_sets, size_t(moved_for / 15ms) + 2) << "more than one message per 15 ms";

    rig.sound.keep_audition_as_edit("Blend");
    EXPECT_FALSE(rig.sound.auditioning());
    ASSERT_EQ(rig.sound.history().size(), 1u);
    EXPECT_EQ(rig.sound.history().undo_step()->label, "Blend");
    ASSERT_TRUE(rig.sound.undo());
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), before);
    ASSERT_TRUE(rig.sound.redo());
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), target);
}

// A program the copy never read whole is sent whole: a byte the copy does
// not know may hold anything on the unit.
TEST(SoundAudition, WhatTheCopyNeverReadIsSent) {
    Rig rig;
    sim::Faults faults;
    faults.drop.ids = {"an"};
    rig.unit.set_faults(faults);
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Read, but", 0) == 0; }));
    rig.unit.set_faults({});
    params::ProgramImage other = program_areas(rig.unit.memory());
    ASSERT_TRUE(params::write_value(other, "d1c", param("snCommon", "Tone Level"), 3));
    ASSERT_TRUE(rig.sound.audition(other, "Other"));
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), other);
    EXPECT_EQ(rig.sound.status().text, "Auditioning Other: verified, the JD-Xi holds it.");
    bool analog_sent = false;
    for (const auto& r : rig.unit.log())
        if (auto set = params::parse_data_set(r.message))
            analog_sent |= set->address == params::area_by_id(shared_map(), "an").address.linear() &&
                           set->data.size() == params::area_by_id(shared_map(), "an").size;
    EXPECT_TRUE(analog_sent);
}

// Whole sounds are handed over for keeping: a read that brought everything,
// a load and a save; the editor's own checks and a read that missed an area are not.
TEST(SoundCopies, WholeReadsLoadsAndSavesAreHandedOver) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    auto copies = rig.sound.take_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].source, "A01");
    EXPECT_TRUE(copies[0].from_unit);
    EXPECT_EQ(copies[0].program, program_areas(rig.unit.memory()));

    ASSERT_TRUE(rig.sound.set_param("an", param("analog", "Cutoff"), 12));
    ASSERT_TRUE(rig.quiet());
    EXPECT_TRUE(rig.sound.take_copies().empty()) << "the read-back of an edit was kept";

    TempFile file;
    rig.sound.save(file.path);
    copies = rig.sound.take_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].source, "saved to " + util::path_utf8(file.path));
    EXPECT_EQ(copies[0].program, program_areas(rig.unit.memory()));
    rig.sound.load(file.path);
    copies = rig.sound.take_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].source, "loaded from " + util::path_utf8(file.path));
    ASSERT_TRUE(rig.quiet());

    sim::Faults faults;
    faults.drop.ids = {"an"};
    rig.unit.set_faults(faults);
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Read, but", 0) == 0; }));
    rig.unit.set_faults({});
    ASSERT_TRUE(rig.quiet());
    EXPECT_TRUE(rig.sound.take_copies().empty()) << "a read that missed an area was kept";
}

}  // namespace

// ---- the musician's work is never lost, and no status claims what did not happen

// The program areas of the unit's stored program in a slot.
params::ProgramImage stored(Rig& rig, unsigned bank, unsigned program) {
    return program_areas(rig.unit.with_model([&](sim::UnitModel& m) { return m.stored_program(bank, program); }));
}

// A program that differs from `base` in Cutoff (Analog) and in a tone level of
// each digital part: several areas, so its switch is checked after a Sent.
params::ProgramImage another_program(const params::ProgramImage& base, int32_t cutoff) {
    params::ProgramImage other = base;
    EXPECT_TRUE(params::write_value(other, "an", param("analog", "Cutoff"), cutoff));
    for (const char* area : {"d1c", "d2c"})
        EXPECT_TRUE(params::write_value(other, area, param("snCommon", "Tone Level"), cutoff / 2));
    EXPECT_TRUE(params::write_value(other, "prog", param("progCommon", "Program Tempo"), 9000 + cutoff));
    return other;
}

// Unsaved work keeps its mark through every read that finds the unit holding
// it (the check of an edit, of an undo, of the way back from an audition); only
// storing it or replacing it by choice clears the mark.
TEST(SoundUnsaved, OnlyStoringOrReplacingTheSoundClearsTheMark) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    EXPECT_FALSE(rig.sound.edited());
    const auto& cutoff = param("analog", "Cutoff");
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, 40));
    ASSERT_TRUE(rig.quiet());
    EXPECT_TRUE(rig.sound.edited()) << "the check of the edit cleared the mark";

    const auto work = program_areas(rig.sound.image());
    ASSERT_TRUE(rig.sound.audition(another_program(work, 100), "Other"));
    ASSERT_TRUE(rig.quiet());
    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), work);
    EXPECT_TRUE(rig.sound.edited()) << "the way back from an audition cleared the mark";

    rig.sound.read();
    ASSERT_TRUE(rig.quiet());
    EXPECT_TRUE(rig.sound.edited()) << "reading the unit that holds the work cleared the mark";

    // Saved while an audition plays: the work waiting aside is what was stored.
    ASSERT_TRUE(rig.sound.audition(another_program(work, 100), "Other"));
    ASSERT_TRUE(rig.quiet());
    TempFile during;
    rig.sound.save(during.path);
    EXPECT_FALSE(rig.sound.edited());
    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    EXPECT_FALSE(rig.sound.edited()) << "the way back marked the saved work unsaved again";
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, 40));

    TempFile file;
    rig.sound.save(file.path);
    EXPECT_FALSE(rig.sound.edited());
    ASSERT_TRUE(rig.sound.undo());
    ASSERT_TRUE(rig.quiet());
    EXPECT_TRUE(rig.sound.edited()) << "an undo is a change";
    rig.sound.mark_stored();
    EXPECT_FALSE(rig.sound.edited());
    // A variation kept as an edit changes the stored sound.
    ASSERT_TRUE(rig.sound.audition(another_program(program_areas(rig.sound.image()), 90), "Variation 1"));
    ASSERT_TRUE(rig.quiet());
    rig.sound.keep_audition_as_edit("Variation 1", true);
    ASSERT_TRUE(rig.quiet());
    EXPECT_TRUE(rig.sound.edited()) << "a kept variation left the sound marked stored";
    rig.sound.mark_stored();
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, 41));
    rig.sound.choose(0, 1);
    rig.sound.select();
    EXPECT_FALSE(rig.sound.edited()) << "a select replaces the sound by the user's choice";
    ASSERT_TRUE(rig.quiet());
    EXPECT_FALSE(rig.sound.edited());
}

// A program kept from the library replaces the work as one undo step: Ctrl+Z
// brings the work back to the unit (and it is unsaved work again).
TEST(SoundUnsaved, AKeptLibraryProgramIsOneStepAwayFromTheWork) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    ASSERT_TRUE(rig.sound.set_param("an", param("analog", "Cutoff"), 33));
    ASSERT_TRUE(rig.quiet());
    const auto work = program_areas(rig.sound.image());
    const auto library = another_program(work, 90);
    ASSERT_TRUE(rig.sound.audition(library, "\"Bass\""));
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(rig.sound.origin(), "");
    rig.sound.keep_audition_as_edit("Library: \"Bass\"", false, "\"Bass\" from the library");
    ASSERT_TRUE(rig.quiet());
    EXPECT_FALSE(rig.sound.edited());
    EXPECT_EQ(program_areas(rig.unit.memory()), library);
    EXPECT_EQ(rig.sound.status().text, "Now playing \"Bass\".");
    // The sound says where it came from, not only which slot plays it.
    EXPECT_EQ(rig.sound.origin(), "\"Bass\" from the library");
    ASSERT_TRUE(rig.sound.undo());
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), work);
    EXPECT_EQ(program_areas(rig.sound.image()), work);
    EXPECT_TRUE(rig.sound.edited());
    EXPECT_EQ(rig.sound.origin(), "");
    ASSERT_TRUE(rig.sound.redo());
    EXPECT_EQ(rig.sound.origin(), "\"Bass\" from the library");
    // Selecting the slot again brings its stored program: another sound.
    rig.sound.select();
    EXPECT_EQ(rig.sound.origin(), "");
}

// The unit goes away and comes back holding another program (a power cycle)
// while the editor holds unsaved work, some of it made while the unit was
// away: the work is kept as a copy before anything replaces it, the unit's
// sound is shown, and the user chooses. Sending brings the work back to the
// unit; taking the unit's sound is one undo step away from the work.
TEST(SoundUnsaved, MeetingTheUnitAgainKeepsTheWorkAndLetsTheUserChoose) {
    for (const bool send_mine : {true, false}) {
        SCOPED_TRACE(send_mine ? "send my sound" : "take the JD-Xi's");
        Rig rig;
        ASSERT_TRUE(rig.connect_and_read());
        rig.sound.take_copies();
        const auto& cutoff = param("analog", "Cutoff");
        ASSERT_TRUE(rig.sound.set_param("an", cutoff, 21));
        ASSERT_TRUE(rig.quiet());
        rig.unit.vanish();
        ASSERT_TRUE(rig.run_until([&] { return !rig.sound.connected(); }));
        ASSERT_TRUE(rig.sound.set_param("d1c", param("snCommon", "Tone Level"), 7));
        const auto work = program_areas(rig.sound.image());
        rig.unit.with_model([](sim::UnitModel& m) {
            const auto select = sim::program_select(1, 5);
            m.load_program(select.bank_lsb, select.program);
        });
        const auto unit_sound = program_areas(rig.unit.memory());
        ASSERT_NE(unit_sound, work);
        rig.unit.reappear();
        ASSERT_TRUE(rig.run_until([&] { return rig.sound.meeting_unit() && !rig.sound.reading(); }));
        auto copies = rig.sound.take_copies();
        ASSERT_FALSE(copies.empty());
        EXPECT_EQ(copies.front().program, work) << "the work was not kept before the read";
        EXPECT_EQ(program_areas(rig.sound.image()), unit_sound) << "the unit's sound is shown";
        EXPECT_TRUE(rig.sound.edited());
        EXPECT_FALSE(rig.sound.set_param("an", cutoff, 5)) << "an edit before the choice";
        if (send_mine) {
            rig.sound.end_audition();
            ASSERT_TRUE(rig.quiet());
            EXPECT_EQ(program_areas(rig.unit.memory()), work);
            EXPECT_EQ(program_areas(rig.sound.image()), work);
            EXPECT_TRUE(rig.sound.edited());
            ASSERT_TRUE(rig.sound.undo()) << "the work's history is kept";
        } else {
            rig.sound.keep_audition_as_edit("The JD-Xi's sound", false);
            ASSERT_TRUE(rig.quiet());
            EXPECT_EQ(program_areas(rig.unit.memory()), unit_sound);
            ASSERT_TRUE(rig.sound.undo());
            ASSERT_TRUE(rig.quiet());
            EXPECT_EQ(program_areas(rig.unit.memory()), work);
            EXPECT_EQ(program_areas(rig.sound.image()), work);
        }
    }
}

// Meeting the unit holding the work asks nothing.
TEST(SoundUnsaved, MeetingTheUnitHoldingTheWorkAsksNothing) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    ASSERT_TRUE(rig.sound.set_param("an", param("analog", "Cutoff"), 21));
    ASSERT_TRUE(rig.quiet());
    rig.unit.vanish();
    ASSERT_TRUE(rig.run_until([&] { return !rig.sound.connected(); }));
    rig.unit.reappear();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.connected() && !rig.sound.reading(); }));
    EXPECT_FALSE(rig.sound.meeting_unit());
    EXPECT_EQ(rig.sound.status().text, "Connected: the JD-Xi holds your sound.");
    EXPECT_TRUE(rig.sound.edited());
}

// While a backup holds the unit, nothing of the sound reaches it and every
// refusal says why.
TEST(SoundHold, EveryWriteIsRefusedWhileABackupReads) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    const auto& cutoff = param("analog", "Cutoff");
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, 50));
    ASSERT_TRUE(rig.quiet());
    const auto other = another_program(program_areas(rig.sound.image()), 77);
    const std::string why = "A backup is reading.";
    rig.sound.hold_writes(why);
    const size_t log_before = rig.unit.log().size();
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"edit", [&] { rig.sound.set_param("an", cutoff, 51); }},
        {"name", [&] { rig.sound.set_name("prog", "HELD"); }},
        {"undo", [&] { rig.sound.undo(); }},
        {"redo", [&] { rig.sound.redo(); }},
        {"compare", [&] { rig.sound.set_compare(true); }},
        {"audition", [&] { rig.sound.audition(other, "Other"); }},
        {"preview", [&] { rig.sound.preview(other, "Blend"); }},
        {"select", [&] { rig.sound.select(); }},
        {"step", [&] { rig.sound.step(1); }},
        {"read", [&] { rig.sound.read(); }},
    };
    for (const auto& [what, write] : writes) {
        rig.sound.set_status(model::StatusKind::plain, "");
        write();
        EXPECT_EQ(rig.sound.status().text, why) << what;
    }
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(rig.unit.log().size(), log_before) << "something reached the unit during the hold";
    rig.sound.release_writes();
    EXPECT_TRUE(rig.sound.set_param("an", cutoff, 52));
}

// An area never read that an audition brought is unknown again once back:
// not shown, not saved, and the status says it stays as auditioned.
TEST(SoundAudition, TheWayBackForgetsAnAreaNeverRead) {
    Rig rig;
    ASSERT_TRUE(rig.connect_without("an"));
    const auto other = another_program(program_areas(rig.unit.memory()), 111);
    ASSERT_TRUE(rig.sound.audition(other, "Other"));
    ASSERT_TRUE(rig.quiet());
    rig.sound.end_audition();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.settled() && !rig.sound.verifying(); }));
    EXPECT_FALSE(rig.sound.value("an", param("analog", "Cutoff"))) << "the auditioned Analog counts as the sound's";
    EXPECT_NE(rig.sound.status().text.find("Analog was never read"), std::string::npos) << rig.sound.status().text;
    EXPECT_EQ(rig.sound.unknown_areas(), std::vector<std::string>{"Analog"});
    TempFile file;
    rig.sound.save(file.path);
    params::ProgramImage saved;
    ASSERT_TRUE(params::load_syx(saved, shared_map(), file.path, false).merged);
    EXPECT_FALSE(saved.get("an")) << "the auditioned Analog was saved";

    // A second audition and its way back: the Analog the first one left is
    // still not the sound's, and the check does not teach it.
    ASSERT_TRUE(rig.sound.audition(another_program(program_areas(rig.unit.memory()), 99), "Again"));
    ASSERT_TRUE(rig.quiet());
    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(rig.sound.unknown_areas(), std::vector<std::string>{"Analog"});
}

// A Read that an audition and its way back overtook brings, after them, the
// auditioned bytes of an area the sound never had: they do not become the
// sound's.
TEST(SoundAudition, AnOvertakenReadDoesNotTeachAnAreaNeverRead) {
    Rig rig;
    const params::Area* late = &last_program_area();
    ASSERT_TRUE(rig.connect_without(late->id.c_str()));
    rig.slow_replies(10ms);
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text == reading_text("d2p0"); }));
    ASSERT_TRUE(rig.sound.audition(another_program(program_areas(rig.unit.memory()), 111), "Other"));
    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    rig.unit.set_faults({});
    EXPECT_EQ(rig.sound.unknown_areas(), std::vector<std::string>{late->label});
}

// A knob turned on the unit while the check of a load runs is the user's
// newer change: the check does not call it a difference, and the copy shows it.
TEST(SoundFiles, AKnobTurnedOnTheUnitDuringTheCheckIsNoDifference) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    TempFile file;
    ASSERT_TRUE(write_renamed_copy(rig, file));
    const params::Area* late = &last_program_area();
    rig.slow_replies(5ms);
    rig.sound.load(file.path);
    // The check has begun and has not come to the last area yet.
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Reading…", 0) == 0; }, 20s))
        << rig.sound.status().text;
    const uint8_t turned = uint8_t((rig.unit.memory().get(late->id)->at(0) + 1) % 128);
    rig.unit.panel(late->address.linear(), std::vector<uint8_t>{turned});
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text.rfind("Sent", 0) == 0; }, 40s))
        << rig.sound.status().text;
    EXPECT_EQ(rig.sound.status().text, "Sent and verified: the JD-Xi holds exactly the file.");
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(rig.sound.image().get(late->id)->at(0), turned);
}

// A variation of a sound read only in part is auditioned, kept and undone
// without a byte of the unread area ever reaching the unit.
TEST(SoundAudition, WhatWasNeverReadIsNeverSentByAVariationOrItsUndo) {
    Rig rig;
    ASSERT_TRUE(rig.connect_without("an"));
    // The variation as the engine makes it: from the sound with zeros where
    // nothing came.
    params::ProgramImage variation = rig.sound.edited_sound();
    variation.areas["an"] = std::vector<uint8_t>(params::area_by_id(shared_map(), "an").size, 0);
    ASSERT_TRUE(params::write_value(variation, "d1c", param("snCommon", "Tone Level"), 5));
    ASSERT_TRUE(rig.sound.audition(variation, "variation 1", &rig.sound.sound_known()));
    ASSERT_TRUE(rig.quiet());
    rig.sound.keep_audition_as_edit("Variation 1");
    ASSERT_TRUE(rig.quiet());
    ASSERT_TRUE(rig.sound.undo());
    ASSERT_TRUE(rig.quiet());
    const auto& an = params::area_by_id(shared_map(), "an");
    for (const auto& r : rig.unit.log()) {
        if (auto set = params::parse_data_set(r.message)) {
            EXPECT_FALSE(set->address >= an.address.linear() && set->address < an.address.linear() + an.size)
                << "bytes of the unread Analog were sent";
        }
    }
}

// A read that a select overtook holds parts of two programs: it is not kept
// as a sound; the select's own read is (a whole read of the new program).
TEST(SoundCopies, AnOvertakenReadIsNotKeptAndTheSelectsReadIs) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    rig.sound.take_copies();
    rig.slow_replies(10ms);
    rig.sound.read();
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text == reading_text("d2p0"); }));
    rig.sound.choose(0, 1);
    rig.sound.select();
    ASSERT_TRUE(rig.quiet());
    rig.unit.set_faults({});
    const auto copies = rig.sound.take_copies();
    ASSERT_EQ(copies.size(), 1u) << "the overtaken read was kept, or the select's read was not";
    EXPECT_EQ(copies[0].source, "A02");
    EXPECT_EQ(copies[0].program, stored(rig, 0, 1));
    ASSERT_TRUE(rig.sound.compare_reference());
    EXPECT_EQ(program_areas(*rig.sound.compare_reference()), stored(rig, 0, 1));
}

// The ids of the areas the unit was asked for since log entry `from`, in order.
std::vector<std::string> asked_since(Rig& rig, size_t from) {
    std::vector<std::string> ids;
    const auto log = rig.unit.log();
    for (size_t i = from; i < log.size(); ++i)
        for (const auto& area : shared_map().areas)
            if (log[i].message == params::data_request(area.address, uint32_t(area.size))) ids.push_back(area.id);
    return ids;
}

// A switch that is whole when it leaves is checked at once by a read of the
// areas it wrote; a browse through many sounds leaves one check waiting, not
// one per sound; the user's Read still asks for every area.
TEST(SoundChecks, ASwitchIsCheckedByReadingWhatItWrote) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    const auto& cutoff = param("analog", "Cutoff");
    const params::ProgramImage before = program_areas(rig.unit.memory());
    params::ProgramImage other = before;
    ASSERT_TRUE(params::write_value(other, "an", cutoff, *value(before, "an", cutoff) == 99 ? 98 : 99));

    size_t from = rig.unit.log().size();
    ASSERT_TRUE(rig.sound.audition(other, "Other"));
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(rig.sound.status().text, "Auditioning Other: verified, the JD-Xi holds it.");
    EXPECT_EQ(asked_since(rig, from), std::vector<std::string>{"an"});

    // The way back and Compare likewise.
    from = rig.unit.log().size();
    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(rig.sound.status().text, "Back to your sound: verified, the JD-Xi holds it.");
    EXPECT_EQ(asked_since(rig, from), std::vector<std::string>{"an"});
    ASSERT_TRUE(rig.sound.set_param("an", cutoff, *value(before, "an", cutoff) == 20 ? 21 : 20));
    ASSERT_TRUE(rig.quiet());
    from = rig.unit.log().size();
    rig.sound.set_compare(true);
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(asked_since(rig, from), std::vector<std::string>{"an"});
    EXPECT_EQ(rig.sound.status().text, model::comparing_text) << "the check spoke over Compare";
    rig.sound.set_compare(false);
    ASSERT_TRUE(rig.quiet());

    // An undo: the areas of its step.
    from = rig.unit.log().size();
    ASSERT_TRUE(rig.sound.undo());
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(asked_since(rig, from), std::vector<std::string>{"an"});
    EXPECT_EQ(program_areas(rig.unit.memory()), before);

    // Ten sounds auditioned one after the other while the first check runs.
    rig.slow_replies(20ms);
    from = rig.unit.log().size();
    for (int i = 0; i < 10; ++i) {
        params::ProgramImage row = before;
        ASSERT_TRUE(params::write_value(row, "an", cutoff, 10 + i));
        ASSERT_TRUE(params::write_value(row, i % 2 ? "d1c" : "d2c", param("snCommon", "Tone Level"), 20 + i));
        ASSERT_TRUE(rig.sound.audition(row, "row " + std::to_string(i + 1)));
    }
    ASSERT_TRUE(rig.quiet());
    rig.unit.set_faults({});
    const auto checks = asked_since(rig, from);
    EXPECT_LE(std::count(checks.begin(), checks.end(), "an"), 2) << "a check waited for each row";
    EXPECT_EQ(rig.sound.status().text, "Auditioning row 10: verified, the JD-Xi holds it.");
    EXPECT_EQ(value(rig.unit.memory(), "an", cutoff), 19);

    // The user's Read asks for everything.
    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    from = rig.unit.log().size();
    rig.sound.read();
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(asked_since(rig, from).size(), shared_map().areas.size());
}

// An audition of what the copy holds already, while the file loaded before it
// is still on its way to the unit: nothing is sent for it, and it is called
// verified only once the unit is read holding it.
TEST(SoundChecks, NothingToSendIsVerifiedOnlyOnceWhatWentBeforeArrived) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    TempFile file;
    params::ProgramImage loaded = rig.sound.image();
    for (const auto& area : shared_map().areas)
        if (params::is_program_area(area) && loaded.get(area.id)) (*loaded.get(area.id))[area.size - 1] ^= 1;
    ASSERT_FALSE(util::write_file_atomic(file.path, params::syx_bytes(loaded, shared_map())));
    rig.sound.load(file.path);
    ASSERT_TRUE(rig.sound.audition(program_areas(rig.sound.image()), "Same"));
    const std::string verified = "Auditioning Same: verified, the JD-Xi holds it.";
    EXPECT_NE(rig.sound.status().text, verified) << "called verified while the file was still on its way";
    ASSERT_TRUE(rig.run_until([&] { return rig.sound.status().text == verified; }, 20s)) << rig.sound.status().text;
    EXPECT_EQ(program_areas(rig.unit.memory()), program_areas(loaded));
}

// An audition clicked right after a select, before the select's read: what
// plays is the audition whole, and the way back is the selected program.
TEST(SoundAudition, AnAuditionRightAfterASelectGoesBackToTheSelectedProgram) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    const auto other = another_program(stored(rig, 0, 0), 64);
    rig.sound.choose(0, 2);
    rig.sound.select();
    ASSERT_TRUE(rig.sound.audition(other, "Other"));
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), other);
    EXPECT_EQ(rig.sound.status().text, "Auditioning Other: verified, the JD-Xi holds it.");
    EXPECT_FALSE(rig.sound.can_compare()) << "the audition's check made the auditioned program Compare's stored sound";
    rig.sound.end_audition();
    ASSERT_TRUE(rig.quiet());
    EXPECT_EQ(program_areas(rig.unit.memory()), stored(rig, 0, 2));
    EXPECT_EQ(program_areas(rig.sound.image()), stored(rig, 0, 2));
    EXPECT_EQ(params::program_label(rig.sound.bank(), rig.sound.program()), "A03");
    ASSERT_TRUE(rig.sound.compare_reference());
    EXPECT_EQ(program_areas(*rig.sound.compare_reference()), stored(rig, 0, 2));
}

// Statuses say what happened: a select during a large audition's check does
// not leave a list of differences; a kept audition the unit did not take is
// not "Now playing".
TEST(SoundStatus, NoStatusClaimsWhatDidNotHappen) {
    {
        Rig rig;
        ASSERT_TRUE(rig.connect_and_read());
        rig.slow_replies(10ms);
        ASSERT_TRUE(rig.sound.audition(another_program(program_areas(rig.sound.image()), 70), "Other"));
        ASSERT_TRUE(rig.run_until([&] { return rig.sound.reading(); }));
        rig.sound.choose(0, 3);
        rig.sound.select();
        ASSERT_TRUE(rig.quiet());
        for (const auto& status : rig.statuses) EXPECT_EQ(status.find("differ"), std::string::npos) << status;
    }
    {
        Rig rig;
        ASSERT_TRUE(rig.connect_and_read());
        sim::Faults faults;
        faults.ignore_writes.ids = {"an"};
        rig.unit.set_faults(faults);
        ASSERT_TRUE(rig.sound.audition(another_program(program_areas(rig.sound.image()), 70), "Other"));
        ASSERT_TRUE(rig.quiet());
        ASSERT_NE(rig.sound.status().text.find("differ"), std::string::npos) << rig.sound.status().text;
        rig.sound.keep_audition();
        EXPECT_EQ(rig.sound.status().text.find("Now playing"), std::string::npos) << rig.sound.status().text;
        EXPECT_EQ(rig.sound.status().kind, model::StatusKind::error);
    }
}

// The sound alone on a clock of the test's own, with what it posts kept:
// connected, Analog read (every byte 1).
struct ClockedSound {
    std::vector<midi::MidiCommand> posted;
    std::shared_ptr<Clock::time_point> now = std::make_shared<Clock::time_point>(Clock::now());
    model::Sound sound{std::make_shared<const params::ParamMap>(shared_map()),
                       [this](midi::MidiCommand c) { posted.push_back(std::move(c)); }, [clock = now] { return *clock; }};
    const params::Area& an = params::area_by_id(shared_map(), "an");
    ClockedSound() {
        sound.handle(midi::Connected{"JD-Xi"});
        const uint64_t first = std::get<midi::Read>(posted.back()).id;
        sound.handle(midi::Data{an.address.linear(), Bytes(an.size, 1), first, 0});
        sound.handle(midi::ReadDone{{}, {}, false, 1.0f, first});
    }
};

// A morph move made while the reply to an earlier move is on its way is not
// undone by that reply: its bytes are newer from the moment they move.
TEST(SoundAudition, AMorphMoveIsNotLostToTheReplyOfTheMoveBefore) {
    ClockedSound s;
    auto& [posted, now, sound, an] = s;
    const auto& cutoff = param("analog", "Cutoff");

    params::ProgramImage blend = params::program_snapshot(sound.image(), shared_map());
    ASSERT_TRUE(params::write_value(blend, "an", cutoff, 60));
    ASSERT_TRUE(sound.preview(blend, "the blend at 10 %"));  // leaves at once
    ASSERT_TRUE(std::holds_alternative<midi::Send>(posted.back()));
    const uint64_t write = std::get<midi::Send>(posted.back()).write;
    // A read asked for after that send, whose reply carries 60.
    *now += 2ms;
    sound.read();
    ASSERT_TRUE(std::holds_alternative<midi::Read>(posted.back()));
    const uint64_t check = std::get<midi::Read>(posted.back()).id;
    // The next move, within 15 ms of the send: it waits.
    *now += 3ms;
    ASSERT_TRUE(params::write_value(blend, "an", cutoff, 70));
    ASSERT_TRUE(sound.preview(blend, "the blend at 20 %"));
    Bytes reply(an.size, 1);
    params::ProgramImage unit_image;
    unit_image.areas["an"] = reply;
    ASSERT_TRUE(params::write_value(unit_image, "an", cutoff, 60));
    sound.handle(midi::Data{an.address.linear(), *unit_image.get("an"), check, write});
    EXPECT_EQ(sound.value("an", cutoff), 70) << "the reply undid the move";
    *now += 15ms;
    sound.tick();
    ASSERT_TRUE(std::holds_alternative<midi::Send>(posted.back())) << "the move never left";
    const auto sent = params::parse_data_set(std::get<midi::Send>(posted.back()).messages.at(0));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->address, an.address.linear() + cutoff.o);
}

// A morph move that comes back before it leaves never leaves: the unit keeps
// what it had there, and what the unit reports for it later is taken.
TEST(SoundAudition, AMorphMoveUndoneBeforeItLeavesFollowsTheUnitAgain) {
    ClockedSound s;
    auto& [posted, now, sound, an] = s;
    const auto& cutoff = param("analog", "Cutoff");
    const auto& resonance = param("analog", "Resonance");

    params::ProgramImage blend = params::program_snapshot(sound.image(), shared_map());
    ASSERT_TRUE(params::write_value(blend, "an", resonance, 60));
    ASSERT_TRUE(sound.preview(blend, "the blend at 10 %"));  // leaves at once
    *now += 3ms;
    ASSERT_TRUE(params::write_value(blend, "an", cutoff, 70));
    ASSERT_TRUE(sound.preview(blend, "the blend at 20 %"));  // waits
    *now += 3ms;
    ASSERT_TRUE(params::write_value(blend, "an", cutoff, 1));
    ASSERT_TRUE(sound.preview(blend, "the blend at 30 %"));  // Cutoff is back before it left
    *now += 20ms;
    sound.tick();
    // The unit's panel turns Cutoff, long after every send.
    params::ProgramImage turned;
    turned.areas["an"] = *sound.image().get("an");
    ASSERT_TRUE(params::write_value(turned, "an", cutoff, 90));
    sound.handle(midi::Data{an.address.linear() + uint32_t(cutoff.o),
                            Bytes(turned.get("an")->begin() + std::ptrdiff_t(cutoff.o),
                                  turned.get("an")->begin() + std::ptrdiff_t(cutoff.o + 1)),
                            0, 1000});
    EXPECT_EQ(sound.value("an", cutoff), 90) << "the copy no longer follows the unit where the morph came back";
}

// Edits still waiting in the queue when the unit goes away are the work's
// alone: the unit met again gets none of them unless the user sends the work.
TEST(SoundEdits, EditsWaitingWhenTheUnitGoesAwayNeverReachTheUnitMetAgain) {
    ClockedSound s;
    auto& [posted, now, sound, an] = s;
    const auto& cutoff = param("analog", "Cutoff");
    ASSERT_TRUE(sound.set_param("an", cutoff, 40));  // leaves at once
    *now += 3ms;
    ASSERT_TRUE(sound.set_param("an", cutoff, 41));  // waits for the next batch
    sound.handle(midi::Disconnected{"The JD-Xi went away."});
    const size_t before = posted.size();
    sound.handle(midi::Connected{"JD-Xi"});
    for (int frame = 0; frame < 10; ++frame) {
        *now += 20ms;
        sound.tick();
    }
    for (size_t k = before; k < posted.size(); ++k)
        EXPECT_FALSE(std::holds_alternative<midi::Send>(posted[k])) << "an edit from before reached the unit met again";
    EXPECT_TRUE(sound.edited());
}
