/*
 * Checks how a numbered effect slot turns into a Param and which slot list applies to an effect.
 * slot_param takes the offset from the map's slot range, and the name, limits and labels from a
 * description when one is passed; display_text then shows a stored value by that Param. slot_list
 * picks the list from the effect's Type byte in a ProgramImage, so its answer can change as the
 * image is filled.
 */
#include <gtest/gtest.h>

#include "params/effect_slots.hpp"
#include "params/values.hpp"

using namespace params;

namespace {
const ParamMap& map() {
    static const ParamMap m = load_param_map();
    return m;
}
}  // namespace

TEST(EffectSlots, SlotParamWithAndWithoutDescription) {
    const auto& compressor = map().fx.at("efx1").at("3");
    Param attack = slot_param(map(), "efx1", 2, &compressor.at(2));
    EXPECT_EQ(attack.n, "Attack");
    EXPECT_EQ(attack.t, "num");
    // The efx1 slots start at 17 and lie four bytes apart, so slot 2 sits at 17 + 2 * 4 = 25.
    EXPECT_EQ(attack.o, 17u + 8);
    EXPECT_EQ(attack.nib, 4u);
    // Stored values are centred on 32768, so 32768 + 31 reads as 31.
    EXPECT_EQ(display_text(attack, 32768 + 31), "31");
    EXPECT_EQ(display_text(attack, 32768), "0");

    Param ratio = slot_param(map(), "efx1", 1, &compressor.at(1));
    EXPECT_EQ(ratio.t, "ch");
    EXPECT_TRUE(ratio.guess);
    EXPECT_EQ(display_text(ratio, 32768 + 19), "INF:1");

    Param raw = slot_param(map(), "efx1", 2, nullptr);
    EXPECT_EQ(raw.n, "P3");
    // Without a description the limits are 32768 - 20000 and 32768 + 20000, and the text carries a
    // sign except at zero.
    EXPECT_EQ(raw.lo, 12768);
    EXPECT_EQ(raw.hi, 52768);
    EXPECT_EQ(display_text(raw, 32769), "+1");
    EXPECT_EQ(display_text(raw, 32768), "0");
    EXPECT_EQ(display_text(raw, 32767), "-1");

    Param delay_time = slot_param(map(), "delay", 2, &map().fx.at("delay").at("all").at(2));
    EXPECT_EQ(delay_time.u, "ms");
    EXPECT_EQ(display_text(delay_time, 32768 + 300), "300 ms");
}

TEST(EffectSlots, LastSlotEndsWithTheArea) {
    for (const char* key : {"efx1", "efx2", "delay", "reverb"}) {
        const auto& range = map().slots.at(key);
        Param last = slot_param(map(), key, range.count - 1, nullptr);
        EXPECT_EQ(last.o + 4, block_by_key(map(), key).len) << key;
    }
    EXPECT_EQ(slot_param(map(), "efx1", 31, nullptr).o, 141u);
}

TEST(EffectSlots, ChoosingTheSlotList) {
    ProgramImage image;
    // delay and reverb use their one list, even before anything is read.
    ASSERT_NE(slot_list(map(), image, "delay"), nullptr);
    EXPECT_EQ(slot_list(map(), image, "delay")->at(0).n, "Type");
    EXPECT_EQ(slot_list(map(), image, "reverb")->size(), 4u);
    // efx1/efx2 follow their Type value; no value, no list.
    EXPECT_EQ(slot_list(map(), image, "efx1"), nullptr);
    image.areas["efx2"] = std::vector<uint8_t>(145, 0);
    EXPECT_EQ(slot_list(map(), image, "efx2"), nullptr);  // THRU has no list
    image.areas["efx2"][0] = 6;
    ASSERT_NE(slot_list(map(), image, "efx2"), nullptr);
    EXPECT_EQ(slot_list(map(), image, "efx2")->at(4).n, "Resonance");
    // Type 3 has a list under efx1 but none under efx2, so the result is null although a value is
    // present.
    image.areas["efx2"][0] = 3;
    EXPECT_EQ(slot_list(map(), image, "efx2"), nullptr);
}

TEST(EffectSlotsDeathTest, UnknownEffectStops) {
    EXPECT_EXIT(slot_param(map(), "chorus", 0, nullptr), ::testing::ExitedWithCode(101), "no entry found for key");
}
