// Compare: what each switch sends, what the pages show meanwhile, and what
// turns it off without sending.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "model/sound.hpp"
#include "app/controls/controls.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"
#include "util/files.hpp"

using ui_test::Bytes;
using ui_test::UiHarness;

namespace {

// Drives the Compare switch of an editor wired to a simulated unit, and judges it by the messages
// the unit logs, the unit's memory and the editor's own image. The fixture connects, reads and
// keeps a snapshot before each of its tests; a test then edits parameters, toggles Compare and
// expects exactly the bytes that differ between snapshot and edits. Queued traffic has to settle
// before the log is cleared, or earlier edits would count as part of a switch. The last test needs
// no editor: it hands made-up images straight to the function that builds the messages.
struct CompareTest : ::testing::Test {
    UiHarness h;
    const params::Param* cutoff = nullptr;     // snPartial, offset 12
    const params::Param* resonance = nullptr;  // snPartial, offset 15
    const params::Param* an_cutoff = nullptr;  // analog
    params::ProgramImage stored;

    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        const auto& map = *h.app().session.params;
        cutoff = params::find_param(map, "snPartial", "Cutoff");
        resonance = params::find_param(map, "snPartial", "Resonance");
        an_cutoff = params::find_param(map, "analog", "Cutoff");
        // The tests dereference these three without checking, so a parameter absent from the map
        // has to stop the test here.
        ASSERT_TRUE(cutoff && resonance && an_cutoff);
        // Taken before any edit, since it is the baseline for every expected byte. It is a copy,
        // so later edits to the session's image leave it alone.
        stored = params::program_snapshot(h.app().session.image(), map);
        ASSERT_EQ(h.app().session.sound.compare_reference(), stored) << "the read is the reference";
    }

    // Address of one parameter's byte on the unit: the area's linear start plus the parameter's
    // offset in the area.
    uint32_t address(const char* area, const params::Param& p) {
        return params::area_by_id(*h.app().session.params, area).address.linear() + uint32_t(p.o);
    }
    // Only for areas the snapshot holds: the pointer from get() is dereferenced unchecked.
    uint8_t stored_byte(const char* area, size_t offset) { return (*stored.get(area))[offset]; }
    // Sets a value other than the one shown; returns it.
    uint8_t edit(const char* area, const params::Param& p) {
        // Adding 37 modulo 128 stays within 0-127 and cannot give back the same value: 100 becomes
        // 137 % 128 = 9. A value that was never read counts as 0 and gives 37.
        const uint8_t v = uint8_t((shown(area, p).value_or(0) + 37) % 128);
        app::set_param(h.app(), area, p, v);
        return v;
    }
    // Clicks Compare and returns what the unit was sent for that click alone. The first settle
    // lets queued edits reach the unit before the log is cleared; the second waits for the
    // switch's own messages.
    std::vector<Bytes> switch_compare() {
        h.settle();
        h.clear_unit_log();
        h.click_item("compare");
        h.settle();
        return h.unit_written();
    }
    // Reads the unit afresh (after whatever transfer is still running).
    void read() {
        h.app().session.sound.set_status(app::StatusKind::plain, "");
        h.click_item("read");
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    }
    std::optional<int32_t> shown(const char* area, const params::Param& p) {
        return params::read_value(h.app().session.image(), area, p);
    }
};

TEST_F(CompareTest, EachSwitchSendsOneMessagePerDifferingArea) {
    const uint8_t c = edit("d1p0", *cutoff);
    const uint8_t r = edit("d1p0", *resonance);
    const uint8_t a = edit("an", *an_cutoff);
    // Kept now because the session's image shows the stored sound once Compare is on; the checks
    // after switching off need the edited one.
    const auto edited = params::program_snapshot(h.app().session.image(), *h.app().session.params);

    // On: the stored bytes, from the first to the last differing byte of each area.
    auto on = switch_compare();
    // Three edits but two messages: cutoff and resonance lie in the same area and share one run.
    ASSERT_EQ(on.size(), 2u);
    Bytes stored_run;
    // Offsets 12 to 15 inclusive: the run also carries the untouched bytes 13 and 14 that lie
    // between the two edits.
    for (size_t o = cutoff->o; o <= resonance->o; ++o) stored_run.push_back(stored_byte("d1p0", o));
    EXPECT_EQ(ui_test::hex(on[0]), ui_test::hex(params::data_set(address("d1p0", *cutoff), stored_run)));
    EXPECT_EQ(ui_test::hex(on[1]),
              ui_test::hex(params::data_set(address("an", *an_cutoff), Bytes{stored_byte("an", an_cutoff->o)})));
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), stored);
    EXPECT_TRUE(h.app().session.sound.comparing());
    EXPECT_EQ(h.app().session.sound.status().text, model::comparing_text);
    // The pages show the stored sound and cannot change it.
    EXPECT_EQ(shown("d1p0", *cutoff), stored_byte("d1p0", cutoff->o));
    // An edit made while comparing must leave no trace: the shown value stays, nothing is queued,
    // and undo has to refuse too.
    app::set_param(h.app(), "d1p0", *cutoff, 1);
    EXPECT_EQ(shown("d1p0", *cutoff), stored_byte("d1p0", cutoff->o));
    EXPECT_TRUE(h.app().session.sound.pending_edits().empty());
    EXPECT_FALSE(h.app().session.sound.undo());

    // Off: the edits again, the same way.
    auto off = switch_compare();
    ASSERT_EQ(off.size(), 2u);
    // The same four bytes as before with the edits at both ends: c at 12, the stored bytes at 13
    // and 14, r at 15. The loop therefore starts one past cutoff and stops short of resonance.
    Bytes edited_run{c};
    for (size_t o = cutoff->o + 1; o < resonance->o; ++o) edited_run.push_back(stored_byte("d1p0", o));
    edited_run.push_back(r);
    EXPECT_EQ(ui_test::hex(off[0]), ui_test::hex(params::data_set(address("d1p0", *cutoff), edited_run)));
    EXPECT_EQ(ui_test::hex(off[1]), ui_test::hex(params::data_set(address("an", *an_cutoff), Bytes{a})));
    EXPECT_FALSE(h.app().session.sound.comparing());
    EXPECT_EQ(params::program_snapshot(h.app().session.image(), *h.app().session.params), edited);
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), edited);
    // Undo works again.
    EXPECT_TRUE(h.app().session.sound.undo());
}

TEST_F(CompareTest, OneEditedKnobSwitchesInOneMessageAndQueuedEditsLeaveFirst) {
    // The edit is still queued when Compare is turned on.
    ASSERT_TRUE(h.settle());
    h.clear_unit_log();
    const uint8_t v = edit("an", *an_cutoff);
    // Called directly instead of by a click: no frame runs between the edit and the switch, so the
    // edit is still waiting, as the next line makes sure.
    h.app().session.sound.set_compare(true);
    ASSERT_FALSE(h.app().session.sound.pending_edits().empty());
    ASSERT_TRUE(h.settle());
    auto got = h.unit_written();
    const Bytes back = params::data_set(address("an", *an_cutoff), Bytes{stored_byte("an", an_cutoff->o)});
    ASSERT_FALSE(got.empty());
    // The stored byte has to arrive last. If the queued edit came after it, the unit would play
    // the edit while the editor shows the stored sound.
    EXPECT_EQ(ui_test::hex(got.back()), ui_test::hex(back));
    // Looks at all messages but the last. Writing i + 1 < size avoids subtracting from an unsigned
    // size.
    for (size_t i = 0; i + 1 < got.size(); ++i)
        EXPECT_EQ(got[i], params::data_set(address("an", *an_cutoff), Bytes{v})) << "only the edit goes before";
    EXPECT_EQ(params::read_value(h.unit_memory(), "an", *an_cutoff), stored_byte("an", an_cutoff->o));
    EXPECT_EQ(switch_compare(), (std::vector<Bytes>{params::data_set(address("an", *an_cutoff), Bytes{v})}));
}

TEST(CompareOffline, NothingReadNothingToCompare) {
    ui_test::HarnessOptions unplugged;
    // Without a unit no read takes place, so there is no reference sound to switch to and the
    // click must have no effect.
    unplugged.unit_present = false;
    UiHarness h(unplugged);
    h.frames(2);
    h.click_item("compare");
    EXPECT_FALSE(h.app().session.sound.comparing());
}

// Save while comparing writes the edited sound, not the one Compare plays.
TEST_F(CompareTest, SaveWhileComparingSavesTheEdits) {
    const uint8_t v = edit("an", *an_cutoff);
    ASSERT_EQ(switch_compare().size(), 1u);
    // Makes sure the image shows the stored value at this point; otherwise the check on the saved
    // file could not tell the two sounds apart.
    ASSERT_EQ(shown("an", *an_cutoff), stored_byte("an", size_t(an_cutoff->o)));
    // The process id keeps test processes running at the same time from using the same file.
    const auto file = std::filesystem::temp_directory_path() / ("synthdesk-compare-save-" + std::to_string(::getpid()));
    h.dialogs->answers.push_back(file);
    h.click_item("save");
    EXPECT_EQ(h.app().session.sound.status().text, "Saved " + file.string());
    params::ProgramImage saved;
    // Rebuilds a program from the file: it is cut into single messages, and each one that parses
    // as a data set is merged in at its address. Others are skipped.
    for (const auto& m : params::cut_segments(*util::read_file(file).bytes))
        if (auto set = params::parse_data_set(m)) params::merge(saved, *h.app().session.params, set->address, set->data);
    std::filesystem::remove(file);
    EXPECT_EQ(params::read_value(saved, "an", *an_cutoff), v);
    // Saving does not end the comparison.
    EXPECT_TRUE(h.app().session.sound.comparing());
}

TEST_F(CompareTest, SelectOrLoadTurnItOffWithoutSending) {
    const auto& map = *h.app().session.params;
    const auto file = std::filesystem::temp_directory_path() / ("synthdesk-compare-" + std::to_string(::getpid()));
    // The returned optional holds a value only on failure. The file contains the sound as read,
    // before any edit.
    ASSERT_FALSE(util::write_file_atomic(file, params::syx_bytes(h.app().session.image(), map)).has_value());

    struct Case {
        const char* what;
        std::function<void()> act;
    };
    // The edits are thrown away on purpose: the question before is answered.
    auto discard = [&] {
        // The question needs a frame to appear. Its button has a rectangle only when it was drawn,
        // so nothing is clicked if no question came up.
        h.frame();
        if (h.rect("guard_discard")) h.click_item("guard_discard");
    };
    const Case cases[] = {
        {"select",
         [&] {
             h.click_item("select");
             discard();
         }},
        {"load",
         [&] {
             h.dialogs->answers.push_back(file);
             h.click_item("load");
             discard();
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh read, so the sound and the state left by the case before
        // do not carry over.
        read();
        ASSERT_TRUE(h.settle());
        const uint8_t v = edit("an", *an_cutoff);
        ASSERT_EQ(switch_compare().size(), 1u) << c.what;
        ASSERT_TRUE(h.app().session.sound.comparing());
        // Drops the message that turned Compare on, so the log holds only what the action itself
        // causes.
        h.clear_unit_log();
        c.act();
        EXPECT_FALSE(h.app().session.sound.comparing()) << c.what;
        // Anything the action queued has to reach the unit before the log is searched for the
        // edit.
        ASSERT_TRUE(h.settle());
        // Compare off would have sent the edit back.
        for (const auto& m : h.unit_received())
            EXPECT_NE(m, params::data_set(address("an", *an_cutoff), Bytes{v})) << c.what << ": " << ui_test::hex(m);
        // The history went with the old sound.
        EXPECT_EQ(h.app().session.sound.history().size(), 0u) << c.what;
    }
    std::filesystem::remove(file);
}

// The unit holds another sound while comparing (its panel was used): a read
// shows it and makes it what Compare plays; the edited sound waits aside and
// is the one playing again when Compare ends.
TEST_F(CompareTest, AReadWhileComparingKeepsTheEdits) {
    // Resonance is not edited here: this is its value as read, which the edited sound still holds.
    // It has to differ from 3, or the change made on the unit below would go unnoticed.
    const auto edited_resonance = shown("d1p0", *resonance);
    ASSERT_NE(edited_resonance, 3);
    const uint8_t v = edit("an", *an_cutoff);
    ASSERT_EQ(switch_compare().size(), 1u);
    // Writes into the simulated unit's memory directly, so the editor knows nothing of the change
    // until it reads again.
    h.unit->with_model([&](sim::UnitModel& unit) {
        (void)params::write_value(unit.memory(), "d1p0", *resonance, 3);
        return 0;
    });
    read();
    EXPECT_TRUE(h.app().session.sound.comparing());
    EXPECT_EQ(shown("d1p0", *resonance), 3);
    // The reference has moved to the newly read sound, while the edited sound keeps the old
    // resonance.
    EXPECT_EQ(params::read_value(*h.app().session.sound.compare_reference(), "d1p0", *resonance), 3);
    EXPECT_EQ(h.app().session.image(), h.unit_memory());
    // Compare off: the edit is back, on the unit too.
    switch_compare();
    EXPECT_FALSE(h.app().session.sound.comparing());
    EXPECT_EQ(shown("an", *an_cutoff), v);
    EXPECT_EQ(params::read_value(h.unit_memory(), "an", *an_cutoff), v);
    // Switching off undoes the unit's own change as well: the edited sound differs from the new
    // reference in resonance too, so the 3 is overwritten.
    EXPECT_EQ(params::read_value(h.unit_memory(), "d1p0", *resonance), edited_resonance);
    EXPECT_EQ(params::program_snapshot(h.app().session.image(), *h.app().session.params),
              params::program_snapshot(h.unit_memory(), *h.app().session.params));
}

// Checks the message builder on its own: given two images, it returns the messages that turn the
// first into the second, carrying the second's bytes.
TEST(CompareMessages, FirstToLastDifferingBytePerArea) {
    const auto map = params::load_param_map();
    params::ProgramImage a;
    // Full-sized areas of zeros, so each 9 written later is a difference and each 0 inside an
    // expected message is an unchanged byte.
    for (const char* id : {"prog", "d1p0", "an", "sys"}) a.areas[id].assign(params::area_by_id(map, id).size, 0);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> changed;  // area, offset set to 9
        std::vector<Bytes> messages;
    };
    const uint32_t d1p0 = params::area_by_id(map, "d1p0").address.linear();
    const uint32_t prog = params::area_by_id(map, "prog").address.linear();
    // Changes at offsets 4 and 7 give one message of four bytes, 9 0 0 9, starting at 4. The case
    // with two areas lists d1p0 first but expects prog first: the map decides the order, not the
    // order of the changes.
    const Case cases[] = {
        {"same", {}, {}},
        {"one byte", {{"d1p0", 4}}, {params::data_set(d1p0 + 4, Bytes{9})}},
        {"a run with a gap", {{"d1p0", 4}, {"d1p0", 7}}, {params::data_set(d1p0 + 4, Bytes{9, 0, 0, 9})}},
        {"two areas in map order", {{"d1p0", 0}, {"prog", 30}},
         {params::data_set(prog + 30, Bytes{9}), params::data_set(d1p0, Bytes{9})}},
        {"system settings are no part of the sound", {{"sys", 3}}, {}},
    };
    for (const auto& c : cases) {
        params::ProgramImage b = a;
        for (const auto& [id, offset] : c.changed) b.areas[id][offset] = 9;
        EXPECT_EQ(model::switch_messages(map, a, b), c.messages) << c.what;
    }
    // An area only one side holds is left alone.
    params::ProgramImage fewer = a;
    // One image lacks the area and the other has a changed byte in it; with nothing to compare
    // against, no message may result.
    fewer.areas.erase("an");
    params::ProgramImage more = a;
    more.areas["an"][0] = 5;
    EXPECT_TRUE(model::switch_messages(map, fewer, more).empty());

    // Bytes of the target that were never known are never sent: a gap of
    // unknown bytes splits the run, and an unknown differing byte stays.
    params::ProgramImage b = a;
    for (size_t p : {4, 7, 9}) b.areas["d1p0"][p] = 9;
    struct KnownCase {
        const char* what;
        std::vector<size_t> unknown;  // offsets in d1p0
        std::vector<Bytes> messages;
    };
    // With 5 unknown, the first run ends at 4. Byte 6 is known but equal, so the next run starts
    // only at the differing byte 7 and goes on to 9, giving 9 0 9. With 7 unknown, 4 and 9 go out
    // alone, since equal bytes at the edge of a run are not sent.
    const KnownCase known_cases[] = {
        {"all known", {}, {params::data_set(d1p0 + 4, Bytes{9, 0, 0, 9, 0, 9})}},
        {"an unknown byte between", {5}, {params::data_set(d1p0 + 4, Bytes{9}), params::data_set(d1p0 + 7, Bytes{9, 0, 9})}},
        {"an unknown differing byte", {7}, {params::data_set(d1p0 + 4, Bytes{9}), params::data_set(d1p0 + 9, Bytes{9})}},
        {"nothing known after the first", {5, 6, 7, 8, 9}, {params::data_set(d1p0 + 4, Bytes{9})}},
    };
    for (const auto& c : known_cases) {
        model::Known known;
        // One flag for each byte of the area: 1 for known, 0 for unknown.
        known["d1p0"].assign(params::area_by_id(map, "d1p0").size, 1);
        for (size_t p : c.unknown) known["d1p0"][p] = 0;
        EXPECT_EQ(model::switch_messages(map, a, b, &known), c.messages) << c.what;
    }
    // An empty set of flags means that no byte is known, so nothing is sent. Leaving the argument
    // out, as the calls further up do, sets no such limit.
    const model::Known none;
    EXPECT_TRUE(model::switch_messages(map, a, b, &none).empty()) << "nothing known";
}

}  // namespace
