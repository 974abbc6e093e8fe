/*
 * Feeds raw MIDI messages to a simulated unit held in memory and looks at what comes back: the
 * replies, the unit's memory, its log and which notes it holds. Each UnitModel test builds its own
 * model, because memory, faults, held notes and log carry over from one message to the next.
 * Requests are built from the parameter map, replies are parsed back into address and data, and
 * both are compared with the memory they were read from. A fault set stays in force until another
 * one replaces it. The last test covers the stream cutter, which turns arbitrary pieces of a byte
 * stream into whole messages.
 */
#include "sim/unit_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "params/program_image.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"

namespace {

using params::Bytes;

const params::ParamMap& map() {
    // Loaded on the first call and then shared by the tests, so nothing may depend on a test
    // having its own copy.
    static const params::ParamMap m = params::load_param_map();
    return m;
}

// The offset is added in linear form and then turned back into an address, so carries between the
// address bytes are handled by from_linear. The size defaults to the whole area, not to what is
// left after the offset, so a caller with an offset should pass a size unless it means to ask past
// the end.
Bytes request(const params::Area& area, uint32_t offset = 0, std::optional<uint32_t> size = std::nullopt) {
    return params::data_request(params::Address::from_linear(area.address.linear() + offset),
                                size.value_or(static_cast<uint32_t>(area.size)));
}

Bytes request(std::string_view id) { return request(params::area_by_id(map(), id)); }

TEST(UnitModel, AnswersRequestWithTheAreaItHolds) {
    sim::UnitModel unit(map());
    for (const char* id : {"setup", "sys", "prog", "efx1", "reverb", "d1p2", "an", "dc", "dk0", "dk36"}) {
        SCOPED_TRACE(id);
        const auto& area = params::area_by_id(map(), id);
        auto replies = unit.handle(request(area));
        ASSERT_EQ(replies.size(), 1u);
        // Without faults a reply is due at once; the delay tests below rely on this zero as their
        // baseline.
        EXPECT_EQ(replies[0].delay.count(), 0);
        auto set = params::parse_data_set(replies[0].message);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->address, area.address.linear());
        EXPECT_EQ(set->data, *unit.memory().get(id));
        EXPECT_EQ(set->data.size(), area.size);
    }
}

TEST(UnitModel, AnswersPartsOfAreasAndClipsAtTheAreaEnd) {
    sim::UnitModel unit(map());
    const auto& an = params::area_by_id(map(), "an");
    const auto& bytes = *unit.memory().get("an");
    // A reply starts at the offset asked for and stops at the area's end even when more was asked:
    // 1000 bytes from offset 10 give an.size - 10, and 5 bytes from the last byte give 1.
    struct Case {
        uint32_t offset, size;
        size_t expected;
    } cases[] = {{14, 1, 1}, {0, 10, 10}, {10, 1000, an.size - 10}, {static_cast<uint32_t>(an.size - 1), 5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto replies = unit.handle(request(an, c.offset, c.size));
        ASSERT_EQ(replies.size(), 1u);
        auto set = params::parse_data_set(replies[0].message);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->address, an.address.linear() + c.offset);
        EXPECT_EQ(set->data, Bytes(bytes.begin() + c.offset, bytes.begin() + c.offset + c.expected));
    }
}

TEST(UnitModel, IgnoresWhatIsNotAValidRequestForItsMemory) {
    sim::UnitModel unit(map());
    // A request is 18 bytes: eight of header, four of address (8 to 11), four of size (12 to 15),
    // the checksum at 16 and F7. Flipping one bit at 16 spoils the checksum alone.
    Bytes bad_sum = request("prog");
    bad_sum[16] ^= 1;
    Bytes other_device = request("prog");
    other_device[2] = 0x11;
    // The checksum covers the eight bytes of address and size from index 8, not the device byte at
    // 2, so it is right here and the device byte is the one reason left to ignore the message.
    other_device[16] = params::roland_checksum(std::span(other_device).subspan(8, 8));
    // Well formed and correctly summed, but its address lies in no area of the map.
    Bytes nowhere = params::data_request(params::Address{{0x30, 0, 0, 0}}, 16);
    Bytes cut = request("prog");
    // Taking out one address byte leaves a message that still begins with F0 and ends with F7 but
    // is one byte too short.
    cut.erase(cut.begin() + 10);
    for (const auto& m : {bad_sum, other_device, nowhere, cut, Bytes{0xF0, 0xF7}, Bytes{0xFE}, Bytes{}})
        EXPECT_TRUE(unit.handle(m).empty());
}

TEST(UnitModel, SplitRepliesCoverTheRangeInOrder) {
    sim::UnitModel unit(map());
    // One model goes through all three splits, so the last one, 7, is still set after the loop.
    // The closing one-byte request therefore asks for seven pieces and must get one.
    for (unsigned split : {2u, 3u, 7u}) {
        sim::Faults f;
        f.split = split;
        unit.set_faults(f);
        for (const char* id : {"prog", "efx1", "dk5"}) {
            SCOPED_TRACE(std::string(id) + " / " + std::to_string(split));
            const auto& area = params::area_by_id(map(), id);
            auto replies = unit.handle(request(area));
            ASSERT_EQ(replies.size(), split);
            params::ProgramImage rebuilt;
            // Where the next piece has to start. Each piece moves it on by its own length, so a
            // gap, an overlap or a swapped pair fails at the piece where it happens, and the sum
            // must end exactly at the area's end.
            uint32_t next = area.address.linear();
            for (const auto& r : replies) {
                auto set = params::parse_data_set(r.message);
                ASSERT_TRUE(set);
                EXPECT_EQ(set->address, next);
                EXPECT_FALSE(set->data.empty());
                next += static_cast<uint32_t>(set->data.size());
                params::merge(rebuilt, map(), set->address, set->data);
            }
            EXPECT_EQ(next, area.address.linear() + area.size);
            EXPECT_EQ(*rebuilt.get(id), *unit.memory().get(id));
        }
    }
    // Never more pieces than bytes.
    EXPECT_EQ(unit.handle(request(params::area_by_id(map(), "an"), 14, 1)).size(), 1u);
}

TEST(UnitModel, DataSetIsWrittenWithoutReply) {
    sim::UnitModel unit(map());
    const auto& an = params::area_by_id(map(), "an");
    const auto* rate = params::find_param(map(), "analog", "Rate");
    ASSERT_TRUE(rate);
    uint8_t old = (*unit.memory().get("an"))[rate->o];
    // Stays within the seven bits a MIDI data byte can hold and differs from the old value
    // whatever that was: 120 becomes 137 % 128 = 9. A write that did nothing would therefore show.
    uint8_t wrote = static_cast<uint8_t>((old + 17) % 128);
    const uint8_t one[] = {wrote};
    EXPECT_TRUE(unit.handle(params::data_set(an.address.linear() + static_cast<uint32_t>(rate->o), one)).empty());
    auto set = params::parse_data_set(unit.handle(request(an, static_cast<uint32_t>(rate->o), 1)).at(0).message);
    EXPECT_EQ(set->data, Bytes{wrote});

    // A whole program area, as a file sends it.
    const auto& prog = params::area_by_id(map(), "prog");
    Bytes data(prog.size, 0x20);
    unit.handle(params::data_set(prog.address.linear(), data));
    EXPECT_EQ(*unit.memory().get("prog"), data);
    // Every byte written was 0x20, the ASCII space, so the name consists of spaces and reads back
    // as empty.
    EXPECT_EQ(params::area_name(unit.memory(), map(), "prog"), "");
}

// A unit that takes writes into one area without storing them: it still
// answers with what it held, other areas take writes, and lifting the fault
// lets the next write in.
TEST(UnitModel, IgnoredWritesLeaveOnlyTheirAreaAsItWas) {
    sim::UnitModel unit(map());
    sim::Faults f;
    f.ignore_writes.ids = {"an"};
    unit.set_faults(f);
    const auto& an = params::area_by_id(map(), "an");
    const auto& d1c = params::area_by_id(map(), "d1c");
    const Bytes an_before = *unit.memory().get("an");
    const Bytes an_data(an.size, 0x11), d1c_data(d1c.size, 0x22);

    EXPECT_TRUE(unit.handle(params::data_set(an.address.linear(), an_data)).empty());
    // A write of a single byte inside the area is ignored just like one of the whole area.
    unit.handle(params::data_set(an.address.linear() + 14, Bytes{0x33}));
    unit.handle(params::data_set(d1c.address.linear(), d1c_data));
    EXPECT_EQ(*unit.memory().get("an"), an_before);
    EXPECT_EQ(*unit.memory().get("d1c"), d1c_data);
    auto set = params::parse_data_set(unit.handle(request("an")).at(0).message);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->data, an_before);
    // Three writes and one request: writes that are not stored are logged all the same.
    EXPECT_EQ(unit.log().size(), 4u);

    // A default Faults replaces the whole earlier set, which is how a fault is lifted.
    unit.set_faults({});
    unit.handle(params::data_set(an.address.linear(), an_data));
    EXPECT_EQ(*unit.memory().get("an"), an_data);
}

TEST(UnitModel, ProgramSelectLoadsTheNamedProgram) {
    // A select is three bytes written together at offset 4 of Setup: 85, the bank's LSB and the
    // program number.
    const uint32_t select_at = params::area_by_id(map(), "setup").address.linear() + 4;
    // One LSB covers two banks of 64, so program number 127 under LSB 64 is B64 (127 = 64 + 63)
    // and 70 under LSB 1 is H07. An LSB without a bank letter, 9 here, still loads a program,
    // named with "?" for the bank.
    struct Case {
        uint8_t lsb, pc;
        const char* name;
    } cases[] = {{64, 0, "SIM P-A01"}, {64, 127, "SIM P-B64"}, {65, 5, "SIM P-C06"},
                 {0, 0, "USER E01"},   {1, 70, "USER H07 K:9"}, {9, 3, "SIM P-?04"}};
    sim::UnitModel first(map());
    EXPECT_EQ(params::area_name(first.memory(), map(), "prog"), "SIM PROGRAM");
    EXPECT_EQ(params::area_name(first.memory(), map(), "d1c"), "SIM DIGI 1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::UnitModel unit(map());
        auto before = unit.memory();
        const uint8_t select[] = {85, c.lsb, c.pc};
        EXPECT_TRUE(unit.handle(params::data_set(select_at, select)).empty());
        EXPECT_EQ(params::area_name(unit.memory(), map(), "prog"), c.name);
        EXPECT_NE(*unit.memory().get("an"), *before.get("an"));
        // System settings do not belong to a program, so a select must leave them alone.
        EXPECT_EQ(*unit.memory().get("sys"), *before.get("sys"));
        const auto& setup = *unit.memory().get("setup");
        EXPECT_EQ((std::vector<uint8_t>(setup.begin() + 4, setup.begin() + 7)), (Bytes{85, c.lsb, c.pc}));
        // The same selection gives the same program.
        first.load_program(c.lsb, c.pc);
        // The first model has already loaded the earlier cases while the other is new, so equal
        // memory shows that the result depends on the selection and not on what was loaded before.
        // It also shows that load_program leaves the same bytes in Setup as the message does.
        EXPECT_EQ(first.memory(), unit.memory());
    }
    // Three bytes elsewhere in Setup are only written.
    sim::UnitModel unit(map());
    // The right length but one byte too late: it covers Setup bytes 5 to 7, so it must not count
    // as a select and the starting program stays.
    const uint8_t three[] = {1, 2, 3};
    unit.handle(params::data_set(select_at + 1, three));
    EXPECT_EQ(params::area_name(unit.memory(), map(), "prog"), "SIM PROGRAM");
}

// Every slot holds a program of its own: a select copies exactly that
// program into the temporary areas, and Setup says which one it was.
TEST(UnitModel, SelectCopiesTheStoredProgramOfTheSlot) {
    const uint32_t select_at = params::area_by_id(map(), "setup").address.linear() + 4;
    // Bank and program count from 0, the code's number from 1. Banks go in pairs: A and B have LSB
    // 64, C and D 65, E and F 0, G and H 1, and the second of a pair adds 64 to the program
    // number. D10 is bank 3, program 9, so LSB 65 and 64 + 9 = 73.
    struct Case {
        unsigned bank, program;
        const char* code;
        uint8_t lsb, pc;
    } cases[] = {{0, 0, "A01", 64, 0},  {1, 63, "B64", 64, 127}, {3, 9, "D10", 65, 73},
                 {4, 0, "E01", 0, 0},   {5, 32, "F33", 0, 96},   {6, 4, "G05", 1, 4},
                 {7, 63, "H64", 1, 127}};
    sim::UnitModel unit(map());
    // Taken once before the loop, since one model goes through all the cases: a select that
    // changed System would show in its own case and in those after it.
    const Bytes system = *unit.memory().get("sys");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(sim::parse_program_code(c.code), (std::pair{c.bank, c.program}));
        const auto select = sim::program_select(c.bank, c.program);
        EXPECT_EQ(select.bank_lsb, c.lsb);
        EXPECT_EQ(select.program, c.pc);
        const uint8_t message[] = {85, c.lsb, c.pc};
        unit.handle(params::data_set(select_at, message));
        EXPECT_EQ(unit.selected(), c.code);
        // The snapshot takes the program areas out of the temporary memory, so it can be compared
        // directly with the stored program.
        EXPECT_EQ(params::program_snapshot(unit.memory(), map()), unit.stored_program(c.bank, c.program));
        const auto& setup = *unit.memory().get("setup");
        EXPECT_EQ(Bytes(setup.begin() + 4, setup.begin() + 7), (Bytes{85, c.lsb, c.pc}));
        EXPECT_EQ(*unit.memory().get("sys"), system);
        // The same on every call, and in every unit.
        EXPECT_EQ(sim::UnitModel(map()).stored_program(c.bank, c.program), unit.stored_program(c.bank, c.program));
    }
    // In turn: a bank past H, program 0, program 65, a small letter, a single digit, a trailing
    // space and nothing at all. The parser takes exactly one capital letter and two digits from 01
    // to 64.
    for (const char* wrong : {"I01", "E00", "E65", "e05", "E5", "E05 ", ""}) EXPECT_FALSE(sim::parse_program_code(wrong)) << wrong;
}

// The user's 256 programs differ from the presets and from each other, and
// each has a name of its own that fits the unit's 12 characters.
TEST(UnitModel, UserProgramsAreTheirOwn) {
    sim::UnitModel unit(map());
    // Sets drop duplicates, so if two programs shared a name or their Analog bytes, the counts
    // after the loops would fall below 4 banks x 64 = 256.
    std::set<std::string> names;
    std::set<Bytes> analog;
    for (unsigned bank = sim::first_user_bank; bank < sim::bank_count; ++bank) {
        for (unsigned program = 0; program < sim::bank_programs; ++program) {
            const auto user = unit.stored_program(bank, program);
            const auto select = sim::program_select(bank, program);
            const std::string code = sim::program_code(select.bank_lsb, select.program);
            SCOPED_TRACE(code);
            const std::string name = params::area_name(user, map(), "prog");
            // "USER " and the code take 8 of the 12 characters, which leaves 4 for an ending such
            // as " K:9" in "USER H07 K:9".
            EXPECT_EQ(name.rfind("USER " + code, 0), 0u) << name;
            EXPECT_LE(name.size(), 12u);
            names.insert(name);
            analog.insert(*user.get("an"));
            // Compared with the same program number four banks earlier: E01 with A01, H64 with
            // D64.
            EXPECT_NE(user, unit.stored_program(bank - sim::first_user_bank, program));
        }
    }
    EXPECT_EQ(names.size(), 256u);
    EXPECT_EQ(analog.size(), 256u);
}

// A program named among the slow or failing ones misbehaves while it is the
// one selected, in its program areas only; selecting another ends it.
TEST(UnitModel, ProgramFaultsFollowTheSelectedProgram) {
    const uint32_t select_at = params::area_by_id(map(), "setup").address.linear() + 4;
    sim::UnitModel unit(map());
    sim::Faults faults;
    faults.failing_programs.ids = {"E05"};
    faults.slow_programs.ids = {"F10"};
    faults.delay = std::chrono::milliseconds(300);
    unit.set_faults(faults);
    // The steps run in order on one model. Program number 4 under LSB 0 is E05, which fails:
    // Analog gives no reply while prog still answers. 73 is F10 (64 + 9), where both come 300 ms
    // late. 5 is E06, which has no fault. Going back to E05 brings the failure back, and 4 under
    // LSB 64 is A05, which shows that the bank counts as well as the number.
    struct Step {
        uint8_t lsb, pc;
        int an;  // the Analog area's reply: -1 none, else its delay in ms
        int prog, sys;
    } steps[] = {{0, 4, -1, 0, 0}, {0, 73, 300, 300, 0}, {0, 5, 0, 0, 0}, {0, 4, -1, 0, 0}, {64, 4, 0, 0, 0}};
    auto delay_of = [&](const char* id) {
        auto replies = unit.handle(request(id));
        // A missing reply becomes -1 so that it cannot be mistaken for a reply with no delay,
        // which is 0.
        return replies.empty() ? -1 : int(replies.at(0).delay.count());
    };
    for (const auto& s : steps) {
        const uint8_t message[] = {85, s.lsb, s.pc};
        unit.handle(params::data_set(select_at, message));
        SCOPED_TRACE(unit.selected());
        EXPECT_EQ(delay_of("an"), s.an);
        EXPECT_EQ(delay_of("prog"), s.prog);
        EXPECT_EQ(delay_of("sys"), s.sys);
    }
}

TEST(UnitModel, EveryValueLiesInsideItsParameterRange) {
    sim::UnitModel unit(map());
    auto check = [&](const sim::UnitModel& u) {
        for (const auto& area : map().areas) {
            for (const auto& p : params::block_of(map(), area).params) {
                // Names are text and have no numeric range to compare with.
                if (p.t == "name") continue;
                auto v = params::read_value(u.memory(), area.id, p);
                // ASSERT returns from the lambda, not from the test: the rest of this pass is
                // skipped, but the test goes on after the call.
                ASSERT_TRUE(v) << area.id << " " << p.n;
                EXPECT_GE(*v, p.lo) << area.id << " " << p.n;
                EXPECT_LE(*v, p.hi) << area.id << " " << p.n;
                // Some parameters list the values they allow; for those, lying between lo and hi
                // is not enough.
                if (!p.valid.empty()) {
                    EXPECT_NE(std::find(p.valid.begin(), p.valid.end(), *v), p.valid.end()) << area.id << " " << p.n;
                }
            }
        }
    };
    check(unit);
    unit.load_program(0, 12);
    check(unit);
    for (const char* id : {"prog", "d1c", "d2c", "an", "dc", "dk0", "dk36"})
        EXPECT_FALSE(params::area_name(unit.memory(), map(), id).empty()) << id;
    // load_program(0, 12) selects E13, as program numbers count from 0, and the name has to follow
    // that selection.
    EXPECT_EQ(params::area_name(unit.memory(), map(), "dk36"), "E13 KEY 72");
}

TEST(UnitModel, FaultsApplyToTheChosenAreasOnly) {
    auto valid = [](const sim::Reply& r) { return params::parse_data_set(r.message).has_value(); };
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so a setter or check can
        // use its arguments and the file's functions but none of the test's locals, such as valid.
        void (*set)(sim::Faults&);
        void (*check)(const std::vector<sim::Reply>& faulty, const params::Area& area);
    } cases[] = {
        {"drop", [](sim::Faults& f) { f.drop.ids = {"an"}; },
         [](const std::vector<sim::Reply>& r, const params::Area&) { EXPECT_TRUE(r.empty()); }},
        {"corrupt", [](sim::Faults& f) { f.corrupt.ids = {"an"}; },
         [](const std::vector<sim::Reply>& r, const params::Area& a) {
             ASSERT_EQ(r.size(), 1u);
             // Full length, so nothing was cut: 8 bytes of header, 4 of address, the checksum and
             // F7 make 14 around the data. It has to fail at parsing instead.
             EXPECT_EQ(r[0].message.size(), a.size + 14);
             EXPECT_FALSE(params::parse_data_set(r[0].message));
         }},
        {"clock", [](sim::Faults& f) { f.clock_bytes.ids = {"an"}; },
         [](const std::vector<sim::Reply>& r, const params::Area& a) {
             ASSERT_EQ(r.size(), 1u);
             // MIDI lets clock bytes (F8) appear in the middle of a SysEx message. Both must lie
             // between F0 and F7, and the parser must leave them out, so the data still has the
             // area's size.
             EXPECT_EQ(std::count(r[0].message.begin(), r[0].message.end(), 0xF8), 2);
             EXPECT_EQ(r[0].message.front(), 0xF0);
             EXPECT_EQ(r[0].message.back(), 0xF7);
             auto set = params::parse_data_set(r[0].message);
             ASSERT_TRUE(set);
             EXPECT_EQ(set->data.size(), a.size);
         }},
        {"short", [](sim::Faults& f) { f.short_reply.ids = {"an"}; },
         [](const std::vector<sim::Reply>& r, const params::Area& a) {
             ASSERT_EQ(r.size(), 1u);
             auto set = params::parse_data_set(r[0].message);
             ASSERT_TRUE(set);
             // Half the area, rounded down, in a message that parses correctly: only the data's
             // length tells that something is left out.
             EXPECT_EQ(set->data.size(), a.size / 2);
         }},
        {"delay", [](sim::Faults& f) { f.delayed.ids = {"an"}, f.delay = std::chrono::milliseconds(700); },
         [](const std::vector<sim::Reply>& r, const params::Area&) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].delay.count(), 700);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::UnitModel unit(map());
        // Kept from before the fault is set, to compare with the answer once it is lifted; nothing
        // in between writes to the unit, so the two must be equal.
        auto clean_an = unit.handle(request("an"));
        sim::Faults f;
        c.set(f);
        unit.set_faults(f);
        c.check(unit.handle(request("an")), params::area_by_id(map(), "an"));
        // Asked while the fault on Analog is still set, to show that another area answers as
        // usual.
        auto prog = unit.handle(request("prog"));
        ASSERT_EQ(prog.size(), 1u);
        EXPECT_TRUE(valid(prog[0]));
        EXPECT_EQ(prog[0].delay.count(), 0);
        // Faults can be lifted at any time.
        unit.set_faults({});
        EXPECT_EQ(unit.handle(request("an")), clean_an);
    }
    sim::UnitModel unit(map());
    sim::Faults all;
    // With all set, the drop reaches every area although no id is listed.
    all.drop.all = true;
    unit.set_faults(all);
    for (const auto& area : map().areas) EXPECT_TRUE(unit.handle(request(area)).empty()) << area.id;
}

TEST(UnitModel, NotesAreHeldUntilReleased) {
    sim::UnitModel unit(map());
    // The steps build on each other. A note-on with velocity 0 releases a note, but on its own
    // channel only, so the second step leaves the first channel's 3C held until 0x80 releases it.
    // At the end two notes are held on one channel, and controller 7B (all notes off) releases
    // both at once.
    struct Step {
        Bytes message;
        bool held;
    } steps[] = {
        {{0x90, 0x3C, 0x6E}, true},  {{0x91, 0x3C, 0x00}, true},  // other channel, velocity 0
        {{0x80, 0x3C, 0x00}, false}, {{0x92, 0x40, 0x50}, true},  {{0x92, 0x40, 0x00}, false},
        {{0x93, 0x30, 0x7F}, true},  {{0x93, 0x31, 0x7F}, true},  {{0xB3, 0x7B, 0x00}, false},
    };
    EXPECT_FALSE(unit.note_held());
    for (const auto& s : steps) {
        EXPECT_TRUE(unit.handle(s.message).empty());
        EXPECT_EQ(unit.note_held(), s.held);
    }
}

TEST(UnitModel, LogsEveryMessageInOrder) {
    sim::UnitModel unit(map());
    auto t0 = sim::Clock::now();
    // The short SysEx in the third place is no request the unit could answer, yet it has to be
    // logged like the others.
    std::vector<Bytes> sent = {request("prog"), {0x90, 0x3C, 0x6E}, {0xF0, 0x01, 0xF7}, request("dk0")};
    // The time is passed in rather than read from the clock, so the log's times can be compared
    // exactly.
    for (size_t i = 0; i < sent.size(); ++i) unit.handle(sent[i], t0 + std::chrono::milliseconds(40 * i));
    ASSERT_EQ(unit.log().size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(unit.log()[i].message, sent[i]);
        EXPECT_EQ(unit.log()[i].at, t0 + std::chrono::milliseconds(40 * i));
    }
}

TEST(MessageStream, CutsAStreamIntoMessages) {
    // In the running status case 3E comes without a status byte, so 90 applies again, and the note
    // is completed by 70 from the next piece; C0 needs one data byte only. F8 and FE inside a
    // SysEx are dropped without breaking it. Another status byte inside one discards what was
    // gathered and starts its own message, so the F7 after it closes nothing. Data with no status
    // before it is dropped too, while F6 is a whole message by itself.
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        std::vector<Bytes> expected;
    } cases[] = {
        {"sysex over pieces with clock bytes",
         {{0xF0, 0x41}, {0xF8, 0x10, 0x00}, {0xFE}, {0x0E, 0xF7}},
         {{0xF0, 0x41, 0x10, 0x00, 0x0E, 0xF7}}},
        {"running status", {{0x90, 0x3C, 0x6E, 0x3E}, {0x70, 0xC0, 0x05}},
         {{0x90, 0x3C, 0x6E}, {0x90, 0x3E, 0x70}, {0xC0, 0x05}}},
        {"new F0 restarts", {{0xF0, 0x01, 0x02, 0xF0, 0x03, 0xF7}}, {{0xF0, 0x03, 0xF7}}},
        {"status inside sysex abandons it", {{0xF0, 0x01, 0x80, 0x3C, 0x00, 0xF7}}, {{0x80, 0x3C, 0x00}}},
        {"stray bytes", {{0x01, 0x02, 0xF7, 0xF8, 0xF6}}, {{0xF6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One stream for all pieces of a case, because an unfinished message and the running
        // status must last from one feed to the next; a new one per case keeps them from leaking
        // into the next case.
        sim::MessageStream stream;
        std::vector<Bytes> out;
        // Each feed adds the messages it completes to the end of out, so out holds the result for
        // all the pieces together.
        for (const auto& p : c.pieces) stream.feed(p, out);
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
