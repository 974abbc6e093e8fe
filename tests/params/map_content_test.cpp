// Content of the compiled-in parameter map: blocks, areas, selected parameters
// and the effect slot tables, as the pages and the unit rely on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "params/param_map.hpp"

namespace {

using params::Address;
using params::Block;
using params::Param;
using params::ParamMap;
using params::Slot;

// Parsed on the first call and then shared. The tests here only read it, so their order does not
// matter, and pointers into its vectors stay valid until the program ends.
const ParamMap& loaded_map() {
    static const ParamMap map = params::load_param_map();
    return map;
}

// Finds the parameter that starts exactly at the offset. An offset inside a wider parameter finds
// nothing: Master Tune covers bytes 0 to 3 of sysCommon, so 0 finds it and 1 gives null. The
// pointer refers into the block and lives no longer than the map.
const Param* param_at(const Block& block, size_t offset) {
    for (const auto& p : block.params)
        if (p.o == offset) return &p;
    return nullptr;
}

// Pins the set of blocks exactly: the number of blocks must equal the number of rows, and each
// row's key must be found. A block added to the map therefore needs a row here, and a parameter
// added to a block needs its count raised.
TEST(MapContent, BlocksHaveTheirTitlesSizesAndCounts) {
    struct Case {
        const char* key;
        const char* title;
        size_t len;
        size_t count;
    };
    const Case cases[] = {
        {"setup", "Setup", 59, 3},
        {"sysCommon", "System Common", 43, 6},
        {"progCommon", "Program Common", 31, 7},
        {"vocal", "Program Vocal Effect", 24, 19},
        {"efx1", "Program Effect 1", 145, 5},
        {"efx2", "Program Effect 2", 145, 4},
        {"delay", "Program Delay", 100, 3},
        {"reverb", "Program Reverb", 99, 2},
        {"part", "Program Part", 76, 56},
        {"zone", "Program Zone", 35, 2},
        {"ctrl", "Program Controller", 12, 8},
        {"snCommon", "SuperNATURAL Synth Tone Common", 64, 22},
        {"snPartial", "SuperNATURAL Synth Tone Partial", 61, 54},
        {"snModify", "SuperNATURAL Synth Tone Modify", 37, 6},
        {"analog", "Analog Synth Tone", 64, 47},
        {"drumCommon", "Drum Kit Common", 18, 2},
        {"drumPartial", "Drum Kit Partial", 195, 141},
    };
    const auto& map = loaded_map();
    EXPECT_EQ(map.blocks.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto it = map.blocks.find(c.key);
        // Fatal, because the lines below dereference the iterator. It ends the whole test, so
        // later rows go unchecked until this one is mended.
        ASSERT_NE(it, map.blocks.end());
        EXPECT_EQ(it->second.title, c.title);
        EXPECT_EQ(it->second.len, c.len);
        EXPECT_EQ(it->second.params.size(), c.count);
    }
}

// Every parameter lies inside its area, offsets rise strictly in page order, and a
// choice has exactly one label per raw value of its range.
TEST(MapContent, EveryParameterFitsItsBlock) {
    for (const auto& [key, block] : loaded_map().blocks) {
        // Starts again at 0 for each block, since offsets count from the start of the block and
        // not from the start of the map.
        size_t previous_end = 0;
        for (const auto& p : block.params) {
            SCOPED_TRACE(key + " / " + p.n + " at " + std::to_string(p.o));
            // Bytes taken up in the block: a name takes len bytes, other kinds nib bytes. A nib of
            // 0 stands for a plain one-byte value, hence the lower bound of 1. Master Tune with
            // nib 4 at offset 0 ends at 4; Pan with nib 0 at offset 1 ends at 2.
            size_t width = p.t == "name" ? p.len : std::max(1u, p.nib);
            // Gaps between parameters are allowed, overlaps and a wrong order are not. An equal
            // value means that the parameter follows the previous one directly.
            EXPECT_GE(p.o, previous_end);
            // The end is exclusive, so equality is the last place that fits: the drum key's
            // Relative Level at 194 is one byte wide and ends at 195, the length of its block.
            EXPECT_LE(p.o + width, block.len);
            previous_end = p.o + width;
            EXPECT_LE(p.lo, p.hi);
            if (p.t == "ch") {
                // Both ends of the range count, hence the + 1: a channel choice from 0 to 16 needs
                // 17 labels. With fewer, the highest raw values would have no text.
                EXPECT_EQ(p.ch.size(), size_t(p.hi - p.lo + 1));
            } else {
                EXPECT_TRUE(p.ch.empty());
            }
            // A parameter without a valid list passes, as the loop has nothing to visit. Where
            // there is a list, it may narrow the range but not reach outside it.
            for (int32_t v : p.valid) EXPECT_TRUE(v >= p.lo && v <= p.hi) << v;
        }
    }
}

// Samples the area list at fixed positions, so the order of the areas is pinned along with their
// contents. Inserting an area in the middle shifts the later indices and fails here, even if its
// own data is right.
TEST(MapContent, AreasHaveTheirIdsLabelsAndAddresses) {
    struct Case {
        // Position in the map's area list, used as a plain subscript below; it has to stay under
        // the 66 areas that the test demands.
        size_t index;
        const char* id;
        const char* block;
        const char* label;
        size_t size;
        std::array<uint8_t, 4> address;
    };
    const Case cases[] = {
        {0, "setup", "setup", "Setup", 59, {0x01, 0x00, 0x00, 0x00}},
        {1, "sys", "sysCommon", "System", 43, {0x02, 0x00, 0x00, 0x00}},
        {2, "prog", "progCommon", "Program", 31, {0x18, 0x00, 0x00, 0x00}},
        {3, "vocal", "vocal", "Vocal FX", 24, {0x18, 0x00, 0x01, 0x00}},
        {7, "reverb", "reverb", "Reverb", 99, {0x18, 0x00, 0x08, 0x00}},
        {8, "part0", "part", "Digital 1 part", 76, {0x18, 0x00, 0x20, 0x00}},
        {11, "part3", "part", "Drums part", 76, {0x18, 0x00, 0x23, 0x00}},
        {12, "zone0", "zone", "Digital 1 zone", 35, {0x18, 0x00, 0x30, 0x00}},
        {14, "zone2", "zone", "Analog zone", 35, {0x18, 0x00, 0x32, 0x00}},
        {16, "ctrl", "ctrl", "Arpeggio", 12, {0x18, 0x00, 0x40, 0x00}},
        {17, "d1c", "snCommon", "Digital 1 common", 64, {0x19, 0x01, 0x00, 0x00}},
        {18, "d1p0", "snPartial", "Digital 1 partial 1", 61, {0x19, 0x01, 0x20, 0x00}},
        {20, "d1p2", "snPartial", "Digital 1 partial 3", 61, {0x19, 0x01, 0x22, 0x00}},
        {21, "d1m", "snModify", "Digital 1 modify", 37, {0x19, 0x01, 0x50, 0x00}},
        {22, "d2c", "snCommon", "Digital 2 common", 64, {0x19, 0x21, 0x00, 0x00}},
        {23, "d2p0", "snPartial", "Digital 2 partial 1", 61, {0x19, 0x21, 0x20, 0x00}},
        {25, "d2p2", "snPartial", "Digital 2 partial 3", 61, {0x19, 0x21, 0x22, 0x00}},
        {26, "d2m", "snModify", "Digital 2 modify", 37, {0x19, 0x21, 0x50, 0x00}},
        {27, "an", "analog", "Analog", 64, {0x19, 0x42, 0x00, 0x00}},
        {28, "dc", "drumCommon", "Drum kit", 18, {0x19, 0x70, 0x00, 0x00}},
        {29, "dk0", "drumPartial", "Drum key 36", 195, {0x19, 0x70, 0x2E, 0x00}},
        {30, "dk1", "drumPartial", "Drum key 37", 195, {0x19, 0x70, 0x30, 0x00}},
        {65, "dk36", "drumPartial", "Drum key 72", 195, {0x19, 0x70, 0x76, 0x00}},
    };
    const auto& areas = loaded_map().areas;
    // Fatal, because the subscripts below reach up to 65 and are not bounds-checked.
    ASSERT_EQ(areas.size(), 66u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto& a = areas[c.index];
        EXPECT_EQ(a.id, c.id);
        EXPECT_EQ(a.block, c.block);
        EXPECT_EQ(a.label, c.label);
        EXPECT_EQ(a.size, c.size);
        EXPECT_EQ(a.address, Address{c.address});
    }
    // Drum keys 37 to 72 follow each other two steps apart in the third byte.
    for (size_t k = 1; k <= 36; ++k) {
        const auto& a = areas[29 + k];
        EXPECT_EQ(a.address, (Address{{0x19, 0x70, uint8_t(0x30 + 2 * (k - 1)), 0x00}})) << a.id;
    }
}

// Compares chosen parameters field by field. What a row leaves out is still checked against the
// default below, so an omitted field means "must be unset" and not "don't care". The rows use
// designated initializers, which have to follow the order in which the fields are declared.
TEST(MapContent, ParametersCarryTheirRangesAndDisplayRules) {
    struct Case {
        const char* block;
        size_t o;
        const char* n;
        const char* t;
        int32_t lo = 0;
        int32_t hi = 0;
        unsigned nib = 0;
        // From here on an empty optional expects the map to hold no such entry at all, which
        // differs from an entry of 0.
        std::optional<double> dlo{};
        std::optional<double> dhi{};
        std::optional<unsigned> dp{};
        std::optional<std::string> u{};
        std::optional<std::string> zero{};
        std::optional<std::string> g{};
        std::optional<int32_t> c{};
        // Number of labels the parameter must have; 0 demands an empty list. When a label is
        // given, label_index has to be below this number, since it is used as a subscript.
        size_t labels = 0;
        size_t label_index = 0;
        const char* label = nullptr;
        // Raw values that may be chosen when the range has holes. The efx2 Type runs from 0 to 8
        // but lists 0, 5, 6, 7 and 8; raw value 3 lies in a hole and has an empty label.
        std::vector<int32_t> valid{};
        unsigned len = 0;
    };
    // The raw limits pair with the shown ones. Master Tune goes from raw 24 to 2024 and from -100
    // to 100 cents, so 2000 steps cover 200 cents and one step is 0.1, in keeping with a dp of 1.
    // Program Tempo goes from 500 to 30000 for 5 to 300, so one step is 0.01 and dp is 2.
    const Case cases[] = {
        {.block = "setup", .o = 6, .n = "Program PC", .t = "num", .hi = 127},
        {.block = "sysCommon", .o = 0, .n = "Master Tune", .t = "num", .lo = 24, .hi = 2024, .nib = 4,
         .dlo = -100, .dhi = 100, .dp = 1, .u = "cent"},
        {.block = "sysCommon", .o = 17, .n = "Program Control Channel", .t = "ch", .hi = 16, .labels = 17,
         .label_index = 16, .label = "OFF"},
        {.block = "sysCommon", .o = 42, .n = "Receive Bank Select", .t = "bool", .hi = 1},
        {.block = "progCommon", .o = 0, .n = "Name", .t = "name", .g = "Name", .len = 12},
        {.block = "progCommon", .o = 17, .n = "Program Tempo", .t = "num", .lo = 500, .hi = 30000, .nib = 4,
         .dlo = 5, .dhi = 300, .dp = 2},
        {.block = "progCommon", .o = 28, .n = "Vocal Effect Number", .t = "num", .hi = 20, .dlo = 1, .dhi = 21},
        {.block = "vocal", .o = 1, .n = "Pan", .t = "pan", .hi = 127, .g = "Output", .c = 64},
        {.block = "vocal", .o = 8, .n = "Key", .t = "ch", .hi = 23, .g = "Auto Pitch", .labels = 24,
         .label_index = 13, .label = "C#m"},
        {.block = "vocal", .o = 12, .n = "Balance", .t = "num", .hi = 100, .u = "%W", .g = "Auto Pitch"},
        {.block = "vocal", .o = 19, .n = "Mic HPF", .t = "ch", .hi = 13, .g = "Vocoder", .labels = 14,
         .label_index = 13, .label = "16000 Hz"},
        {.block = "efx1", .o = 4, .n = "Output Assign", .t = "ch", .hi = 1, .labels = 2, .label_index = 1,
         .label = "EFX2"},
        {.block = "efx2", .o = 0, .n = "Type", .t = "ch", .hi = 8, .labels = 9, .label_index = 3, .label = "",
         .valid = {0, 5, 6, 7, 8}},
        {.block = "part", .o = 0, .n = "Channel", .t = "num", .hi = 15, .dlo = 1, .dhi = 16, .g = "Receive"},
        {.block = "part", .o = 15, .n = "Pitch Bend Range", .t = "ch", .hi = 25, .g = "Part", .labels = 26,
         .label_index = 25, .label = "TONE"},
        {.block = "part", .o = 17, .n = "Portamento Time", .t = "ch", .hi = 128, .nib = 2, .g = "Part",
         .labels = 129, .label_index = 128, .label = "TONE"},
        {.block = "part", .o = 33, .n = "Velocity Range Lower", .t = "num", .lo = 1, .hi = 127, .g = "Velocity"},
        {.block = "part", .o = 45, .n = "Output Assign", .t = "ch", .hi = 4, .g = "Part", .labels = 5,
         .label_index = 4, .label = "DIR"},
        {.block = "part", .o = 60, .n = "for B", .t = "num", .hi = 127, .dlo = -64, .dhi = 63, .g = "Scale Tune"},
        {.block = "part", .o = 70, .n = "Hold-1", .t = "bool", .hi = 1, .g = "Receive"},
        {.block = "zone", .o = 25, .n = "Zone Octave Shift", .t = "num", .lo = 61, .hi = 67, .dlo = -3, .dhi = 3},
        {.block = "ctrl", .o = 10, .n = "Velocity", .t = "ch", .hi = 127, .g = "Arpeggio", .labels = 128,
         .label_index = 0, .label = "REAL"},
        {.block = "snCommon", .o = 31, .n = "RING Switch", .t = "ch", .hi = 2, .labels = 3, .label_index = 1,
         .label = "---"},
        {.block = "snPartial", .o = 13, .n = "Cutoff Keyfollow", .t = "num", .lo = 54, .hi = 74, .dlo = -100,
         .dhi = 100, .g = "Filter"},
        {.block = "snPartial", .o = 41, .n = "Tempo Sync Note", .t = "ch", .hi = 19, .g = "Mod LFO", .labels = 20,
         .label_index = 19, .label = "1/32"},
        {.block = "snPartial", .o = 53, .n = "Wave Number", .t = "num", .hi = 16384, .nib = 4, .zero = "OFF",
         .g = "Oscillator"},
        {.block = "snPartial", .o = 60, .n = "Level Keyfollow", .t = "num", .lo = 54, .hi = 74, .dlo = -100,
         .dhi = 100, .g = "Amp"},
        {.block = "snModify", .o = 5, .n = "Envelope Loop Sync Note", .t = "ch", .hi = 19, .labels = 20,
         .label_index = 6, .label = "3/4"},
        {.block = "analog", .o = 59, .n = "Rate Modulation Control", .t = "num", .lo = 1, .hi = 127, .dlo = -63,
         .dhi = 63, .g = "LFO"},
        {.block = "drumPartial", .o = 15, .n = "Coarse Tune", .t = "note", .hi = 127, .g = "Partial"},
        {.block = "drumPartial", .o = 17, .n = "Random Pitch Depth", .t = "ch", .hi = 30, .g = "Partial",
         .labels = 31, .label_index = 30, .label = "1200"},
        {.block = "drumPartial", .o = 20, .n = "Alternate Pan Depth", .t = "pan", .lo = 1, .hi = 127,
         .g = "Partial", .c = 64},
        {.block = "drumPartial", .o = 85, .n = "Wave Alternate Pan Switch", .t = "ch", .hi = 2, .g = "Wave 2",
         .labels = 3, .label_index = 2, .label = "REVERSE"},
        {.block = "drumPartial", .o = 117, .n = "Velocity Range Upper", .t = "num", .lo = 1, .hi = 127,
         .g = "Wave 3"},
        {.block = "drumPartial", .o = 130, .n = "Wave Number R", .t = "num", .hi = 16384, .nib = 4, .zero = "OFF",
         .g = "Wave 4"},
        {.block = "drumPartial", .o = 149, .n = "Depth", .t = "num", .lo = 52, .hi = 76, .dlo = -12, .dhi = 12,
         .g = "Pitch Env"},
        {.block = "drumPartial", .o = 192, .n = "Env Level 3", .t = "num", .hi = 127, .g = "Amp (TVA)"},
        {.block = "drumPartial", .o = 194, .n = "Relative Level", .t = "num", .hi = 127, .dlo = -64, .dhi = 63,
         .g = "Partial"},
    };
    const auto& map = loaded_map();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " / " + c.n);
        // Looked up by offset because names repeat within a block: the drum key has a set of equal
        // names for each of its four waves, and a search by name would stop at the first.
        const Param* p = param_at(params::block_by_key(map, c.block), c.o);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->n, c.n);
        EXPECT_EQ(p->t, c.t);
        EXPECT_EQ(p->lo, c.lo);
        EXPECT_EQ(p->hi, c.hi);
        EXPECT_EQ(p->nib, c.nib);
        EXPECT_EQ(p->dlo, c.dlo);
        EXPECT_EQ(p->dhi, c.dhi);
        EXPECT_EQ(p->dp, c.dp);
        EXPECT_EQ(p->u, c.u);
        EXPECT_EQ(p->zero, c.zero);
        EXPECT_EQ(p->g, c.g);
        EXPECT_EQ(p->c, c.c);
        EXPECT_EQ(p->valid, c.valid);
        EXPECT_EQ(p->len, c.len);
        // Applies to all the rows, so a parameter marked as a guess cannot be added to this table
        // as it stands.
        EXPECT_FALSE(p->guess);
        // Fatal, because the label check below subscripts the list.
        ASSERT_EQ(p->ch.size(), c.labels);
        // Null skips the check, while an empty string is a real expectation: the efx2 Type must
        // have an empty label at 3.
        if (c.label) {
            EXPECT_EQ(p->ch[c.label_index], c.label);
        }
    }
}

// The drum key's four wave groups are the same nineteen parameters, 29 bytes apart.
TEST(MapContent, DrumWaveGroupsRepeatTheFirst) {
    const auto& params = params::block_by_key(loaded_map(), "drumPartial").params;
    // Pointers into the shared map, gathered in block order, so that entry i of one wave lines up
    // with entry i of another. The map is not changed while they are in use.
    std::vector<const Param*> wave[4];
    for (const auto& p : params)
        for (int w = 0; w < 4; ++w)
            if (p.g == "Wave " + std::to_string(w + 1)) wave[w].push_back(&p);
    ASSERT_EQ(wave[0].size(), 19u);
    for (int w = 1; w < 4; ++w) {
        // Fatal, because the loop below subscripts both lists up to 18.
        ASSERT_EQ(wave[w].size(), 19u) << "Wave " << w + 1;
        for (size_t i = 0; i < 19; ++i) {
            const Param& a = *wave[0][i];
            const Param& b = *wave[w][i];
            SCOPED_TRACE(b.n + " in Wave " + std::to_string(w + 1));
            // Wave w + 1 lies w * 29 bytes after the first. The pan switch found at 85 in Wave 2
            // thus belongs at 85 - 29 = 56 in Wave 1.
            EXPECT_EQ(b.o, a.o + 29 * size_t(w));
            EXPECT_EQ(b.n, a.n);
            // The tied fields are compared in pairs, so both lists must name the same fields in
            // the same order. The group g is left out because it carries the wave's number and has
            // to differ.
            EXPECT_EQ(std::tie(b.t, b.lo, b.hi, b.nib, b.ch, b.dlo, b.dhi, b.zero, b.c),
                      std::tie(a.t, a.lo, a.hi, a.nib, a.ch, a.dlo, a.dhi, a.zero, a.c));
        }
    }
}

// Checks the slot descriptions by effect and type. The type key is the Type value written as
// decimal text, or "all" for an effect with a single list. The first part pins which lists exist
// and how long they are, the second part samples slots from them.
TEST(MapContent, EffectSlotListsFollowTheEffectType) {
    const auto& fx = loaded_map().fx;
    struct ListCase {
        const char* effect;
        const char* type;
        size_t count;
        // True demands that the whole list is marked as guessed. False demands nothing: efx1 type
        // 2 has false here although its slot 4 is a guess.
        bool all_guessed;
    };
    const ListCase lists[] = {
        {"efx1", "1", 5, false}, {"efx1", "2", 5, false}, {"efx1", "3", 11, false}, {"efx1", "4", 5, false},
        {"efx2", "5", 8, false}, {"efx2", "6", 8, false}, {"efx2", "7", 4, true},   {"efx2", "8", 5, true},
        {"delay", "all", 8, false}, {"reverb", "all", 4, false},
    };
    std::set<std::string> effects;
    // Counts the type keys over all effects: four for efx1, four for efx2 and one each for delay
    // and reverb make ten, the number of rows. With the lookups below, this rules out a type that
    // has no row.
    size_t type_keys = 0;
    for (const auto& [effect, types] : fx) {
        effects.insert(effect);
        type_keys += types.size();
    }
    EXPECT_EQ(effects, (std::set<std::string>{"efx1", "efx2", "delay", "reverb"}));
    EXPECT_EQ(type_keys, std::size(lists));
    for (const auto& l : lists) {
        SCOPED_TRACE(std::string(l.effect) + " type " + l.type);
        // The effect is tested first, so at() is not reached for an effect that is absent, where
        // it would throw.
        ASSERT_TRUE(fx.count(l.effect) && fx.at(l.effect).count(l.type));
        const auto& slots = fx.at(l.effect).at(l.type);
        EXPECT_EQ(slots.size(), l.count);
        if (l.all_guessed) {
            for (const auto& s : slots) EXPECT_TRUE(s.guess) << s.n;
        }
    }

    struct SlotCase {
        const char* effect;
        const char* type;
        size_t index;
        const char* n;
        int32_t lo;
        int32_t hi;
        size_t labels;
        // Text of the highest raw value, or null for a slot without labels. Checking the end of
        // the list catches a label lost or added further up when the count was changed with it.
        const char* last_label;
        std::optional<std::string> u;
        bool guess;
    };
    const SlotCase slots[] = {
        {"efx1", "1", 2, "Type", 0, 5, 6, "6", {}, false},
        {"efx1", "2", 4, "Param 5", 0, 127, 0, nullptr, {}, true},
        {"efx1", "3", 1, "Ratio", 0, 19, 20, "INF:1", {}, true},
        {"efx1", "3", 2, "Attack", 0, 31, 0, nullptr, {}, false},
        {"efx1", "3", 10, "Side Sync", 0, 1, 2, "ON", {}, false},
        {"efx1", "4", 2, "Bit Depth", 0, 127, 0, nullptr, {}, false},
        {"efx2", "5", 2, "Note", 0, 19, 20, "1/32", {}, false},
        {"efx2", "5", 4, "Feedback", 0, 127, 0, nullptr, {}, false},
        {"efx2", "6", 4, "Resonance", 0, 127, 0, nullptr, {}, true},
        {"efx2", "6", 6, "Balance", 0, 100, 0, nullptr, "%W", false},
        {"efx2", "7", 2, "Balance", 0, 100, 0, nullptr, "%W", true},
        {"efx2", "8", 1, "Note", 0, 19, 20, "1/32", {}, true},
        {"delay", "all", 2, "Time", 1, 2600, 0, nullptr, "ms", false},
        {"delay", "all", 5, "Feedback", 0, 98, 0, nullptr, "%", false},
        {"delay", "all", 6, "HF Damp", 0, 17, 18, "BYPASS", {}, false},
        {"delay", "all", 7, "Param 8", 0, 127, 0, nullptr, {}, true},
        {"reverb", "all", 0, "Type", 0, 5, 6, "HALL 2", {}, false},
        {"reverb", "all", 3, "Param 4", 0, 127, 0, nullptr, {}, true},
    };
    for (const auto& c : slots) {
        SCOPED_TRACE(std::string(c.effect) + " type " + c.type + " slot " + std::to_string(c.index));
        const auto& list = fx.at(c.effect).at(c.type);
        ASSERT_LT(c.index, list.size());
        const Slot& s = list[c.index];
        EXPECT_EQ(s.n, c.n);
        EXPECT_EQ(s.lo, c.lo);
        EXPECT_EQ(s.hi, c.hi);
        // Fatal, because back() below must not be called on an empty list.
        ASSERT_EQ(s.ch.size(), c.labels);
        if (c.last_label) {
            EXPECT_EQ(s.ch.back(), c.last_label);
        }
        EXPECT_EQ(s.u, c.u);
        EXPECT_EQ(s.guess, c.guess);
    }
    // Both ends of the plain ratios: raw 0 is 1:1 and raw 18 is 19:1. The row above already checks
    // that raw 19, the last one, is INF:1.
    const auto& ratio = fx.at("efx1").at("3")[1].ch;
    EXPECT_EQ(ratio.front(), "1:1");
    EXPECT_EQ(ratio[18], "19:1");
}

// Ties the slot ranges to the block lengths, so a change to one without the other fails.
TEST(MapContent, EffectSlotRangesEndAtTheirBlocks) {
    struct Case {
        const char* effect;
        size_t first;
        size_t count;
    };
    // With four bytes to a slot the sums are 17 + 4 * 32 = 145 for efx1 and efx2, 4 + 4 * 24 = 100
    // for delay and 3 + 4 * 24 = 99 for reverb.
    const Case cases[] = {{"efx1", 17, 32}, {"efx2", 17, 32}, {"delay", 4, 24}, {"reverb", 3, 24}};
    const auto& map = loaded_map();
    EXPECT_EQ(map.slots.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        ASSERT_TRUE(map.slots.count(c.effect));
        const auto& range = map.slots.at(c.effect);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.count, c.count);
        EXPECT_EQ(range.first + 4 * range.count, params::block_by_key(map, c.effect).len);
    }
}

}  // namespace
