// The Explore panel: what reaches the unit when a variation is auditioned or
// the blend slider moves, Keep as one undo step, breeding, locks, leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/explore_view.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"

using ui_test::Bytes;
using ui_test::UiHarness;

namespace {

struct ExplorePanel : ::testing::Test {
    UiHarness h;
    params::ProgramImage before;

    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        h.settle();
        before = program();
        h.click_item("explore");
        h.frame();
        ASSERT_TRUE(h.app().explore.open);
    }
    params::ProgramImage program() { return params::program_snapshot(h.unit_memory(), *h.app().session.params); }
    // Every data set the unit received starts and ends on a byte that
    // differed from `was`; returns how many there were.
    size_t only_differing_bytes(const params::ProgramImage& was) {
        size_t sets = 0;
        for (const auto& m : h.unit_received()) {
            const auto set = params::parse_data_set(m);
            if (!set) continue;
            const params::Area* a = params::area_at(*h.app().session.params, set->address);
            if (!a || !params::is_program_area(*a)) continue;
            const size_t from = set->address - a->address.linear();
            const auto& bytes = *was.get(a->id);
            EXPECT_NE(bytes[from], set->data.front()) << a->label;
            EXPECT_NE(bytes[from + set->data.size() - 1], set->data.back()) << a->label;
            ++sets;
        }
        return sets;
    }
    void press_key(int key) {
        h.key(ImGuiKey(key), true);
        h.frame();
        h.key(ImGuiKey(key), false);
        h.frame();
    }
};

// Vary, audition tile 3, Keep, then undo: the unit holds the sound before.
TEST_F(ExplorePanel, AuditionKeepAndUndo) {
    h.click_item("explore:vary");
    ASSERT_EQ(h.app().session.explore.rounds.size(), 1u);
    ASSERT_EQ(h.app().session.explore.rounds.back().tiles.size(), 8u);
    h.clear_unit_log();
    h.click_item("explore:tile:3");
    h.settle();
    const params::ProgramImage tile = h.app().session.explore.rounds.back().tiles[2];
    EXPECT_EQ(program(), tile);
    EXPECT_GT(only_differing_bytes(before), 0u);

    // Another tile from the keyboard, while the first one plays.
    h.clear_unit_log();
    press_key('5');
    h.settle();
    EXPECT_EQ(program(), h.app().session.explore.rounds.back().tiles[4]);
    only_differing_bytes(tile);
    press_key('3');
    h.settle();

    h.click_item("explore:keep");
    h.settle();
    EXPECT_FALSE(h.app().session.sound.auditioning());
    ASSERT_EQ(h.app().session.sound.history().size(), 1u);
    EXPECT_EQ(h.app().session.sound.history().undo_step()->label, "Variation 3");
    EXPECT_EQ(program(), tile);
    h.click_item("undo");
    h.settle();
    EXPECT_EQ(program(), before);
    EXPECT_EQ(params::program_snapshot(h.app().session.image(), *h.app().session.params), before);
}

TEST_F(ExplorePanel, ClosingPlaysYourSoundAgain) {
    h.click_item("explore:vary");
    h.click_item("explore:tile:1");
    h.settle();
    ASSERT_NE(program(), before);
    h.click_item("explore:close");
    h.settle();
    EXPECT_FALSE(h.app().explore.open);
    EXPECT_EQ(program(), before);
}

// Breeding from one liked tile at amount none gives that tile back eight
// times; Back shows the round before.
TEST_F(ExplorePanel, BreedFromLikedTilesAndGoBack) {
    h.click_item("explore:vary");
    const auto first = h.app().session.explore.rounds.back().tiles;
    h.click_item("explore:like:2");
    ASSERT_EQ(h.app().session.explore.rounds.back().liked, (std::set<size_t>{1}));
    h.app().session.explore.amount = model::Amount::none;
    h.click_item("explore:breed");
    ASSERT_EQ(h.app().session.explore.rounds.size(), 2u);
    for (const auto& child : h.app().session.explore.rounds.back().tiles) EXPECT_EQ(child, first[1]);
    h.click_item("explore:back");
    ASSERT_EQ(h.app().session.explore.rounds.size(), 1u);
    EXPECT_EQ(h.app().session.explore.rounds.back().tiles, first);
}

// The same seed on the same sound gives the same round.
TEST_F(ExplorePanel, ASeedReproducesARound) {
    h.click_item("explore:vary");
    const auto round = h.app().session.explore.rounds.back();
    EXPECT_NE(h.app().session.explore.seed, round.seed) << "the next seed is a fresh one";
    h.app().session.explore.seed = round.seed;
    h.click_item("explore:vary");
    EXPECT_EQ(h.app().session.explore.rounds.back().tiles, round.tiles);
}

// A locked card stays as it is in every variation.
TEST_F(ExplorePanel, ALockedCardNeverChanges) {
    h.app().tab = app::Tab::Analog;
    h.frames(2);
    const auto* lock = params::find_param(*h.app().session.params, "analog", "Cutoff");
    ASSERT_TRUE(lock && lock->g);
    const std::string key = "lock:an:" + *lock->g;
    h.click_item(key);
    ASSERT_EQ(h.app().session.explore.locks.cards.count({"an", *lock->g}), 1u);
    h.app().session.explore.amount = model::Amount::wild;
    h.click_item("explore:vary");
    for (const auto& tile : h.app().session.explore.rounds.back().tiles)
        for (const auto& p : h.app().session.params->blocks.at("analog").params) {
            if (p.g == lock->g) {
                EXPECT_EQ(params::read_value(tile, "an", p), params::read_value(before, "an", p)) << p.n;
            }
        }
}

// The blend follows the slider with at most one message per area each 15 ms
// (the harness's clock stands still within a frame), only changed bytes.
TEST_F(ExplorePanel, TheBlendFollowsTheSliderCoalesced) {
    const auto* cutoff = params::find_param(*h.app().session.params, "analog", "Cutoff");
    ASSERT_TRUE(h.app().session.sound.set_param("an", *cutoff, 3));
    h.settle();
    h.click_item("explore:mode:morph");
    session::morph_from_compare(h.app().session);
    ASSERT_TRUE(h.app().session.explore.morph_b);
    h.settle();
    h.clear_unit_log();
    // Ten moves within one frame.
    for (int i = 1; i <= 10; ++i) app::set_morph(h.app(), float(i) / 20.0f);
    h.frame();
    size_t analog = 0;
    for (const auto& m : h.unit_received())
        if (auto set = params::parse_data_set(m);
            set && params::area_at(*h.app().session.params, set->address)->id == "an")
            ++analog;
    // One at the first move, one more once the frame's 16 ms have passed.
    EXPECT_LE(analog, 2u);
    app::set_morph(h.app(), 1.0f);
    h.settle();
    EXPECT_EQ(*program().get("an"), *h.app().session.sound.compare_reference()->get("an"));
    h.click_item("explore:keep");
    h.settle();
    EXPECT_EQ(h.app().session.sound.history().undo_step()->label, "Blend with the stored sound");
}

}  // namespace
