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

TEST(SoundReads, SentArmsTheReadBackAndReadDoneClearsEdited) {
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
    EXPECT_FALSE(sound.edited());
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

// A file loaded while a read runs: the read that ends first is not the check.
TEST(SoundFiles, ALoadIsVerifiedByTheReadAfterItsSend) {
    Rig rig;
    ASSERT_TRUE(rig.connect_and_read());
    params::ProgramImage file_image = rig.sound.image();
    params::write_area_name(file_image, shared_map(), "an", "FROM FILE");
    TempFile file;
    ASSERT_FALSE(util::write_file_atomic(file.path, params::syx_bytes(file_image, shared_map())));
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
    EXPECT_EQ(model::program_label(rig.sound.bank(), rig.sound.program()), "A03");
    ASSERT_TRUE(rig.run_until([&] { return !rig.sound.select_pending() && rig.sound.settled(); }, 30s));
    EXPECT_EQ(model::program_label(rig.sound.bank(), rig.sound.program()), "A03");
    EXPECT_EQ(params::area_name(rig.unit.memory(), shared_map(), "prog").substr(0, 9), "SIM P-A03");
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
    EXPECT_EQ(copies[0].source, "file");
    EXPECT_EQ(copies[0].program, program_areas(rig.unit.memory()));
    rig.sound.load(file.path);
    EXPECT_EQ(rig.sound.take_copies().size(), 1u);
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
