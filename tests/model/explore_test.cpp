// The sound-exploration engine on the simulated unit's programs: what it may
// write (valid values only, never the fixed settings, the locks or what the
// scope leaves out), what variations move at each amount (the sound first,
// never the piece, the drums as a kit), morphing's ends and middle, breeding,
// the seeds, the labels of the biggest changes and what keeps a randomized
// sound playable.
#include "model/explore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "params/effect_slots.hpp"
#include "params/values.hpp"
#include "sim/unit_model.hpp"

namespace {

using params::Param;
using params::ProgramImage;

const params::ParamMap& map() {
    static const params::ParamMap loaded = params::load_param_map();
    return loaded;
}

// The unit's power-on program, or the one a bank select LSB and number name.
ProgramImage unit_program(std::optional<std::pair<uint8_t, uint8_t>> which = std::nullopt) {
    sim::UnitModel unit(map());
    if (which) unit.load_program(which->first, which->second);
    return unit.memory();
}

const ProgramImage& base() {
    static const ProgramImage image = unit_program();
    return image;
}
const ProgramImage& second_parent() {
    static const ProgramImage image = unit_program(std::pair{uint8_t(64), uint8_t(7)});
    return image;
}
const ProgramImage& third_parent() {
    static const ProgramImage image = unit_program(std::pair{uint8_t(1), uint8_t(100)});
    return image;
}

bool is_effect(const params::Area& area) { return map().slots.count(area.block) > 0; }

// A parameter of an area as the image lays it out: the block's parameters, then
// the effect slots (described by the image's effect Type, or raw).
struct Spot {
    Param param;
    bool slot = false;
    bool raw = false;
};

std::vector<Spot> spots(const params::Area& area, const ProgramImage& image) {
    std::vector<Spot> out;
    for (const auto& p : params::block_of(map(), area).params) out.push_back({p, false, false});
    if (!is_effect(area)) return out;
    const auto* list = params::slot_list(map(), image, area.block);
    for (size_t i = 0; i < map().slots.at(area.block).count; ++i) {
        const bool described = list && i < list->size();
        out.push_back({params::slot_param(map(), area.block, i, described ? &(*list)[i] : nullptr), true, !described});
    }
    return out;
}

// The same, cached, for the base program (whose effect Types every result keeps).
const std::vector<Spot>& base_spots(const params::Area& area) {
    static std::map<std::string, std::vector<Spot>> cache;
    auto [at, fresh] = cache.try_emplace(area.id);
    if (fresh) at->second = spots(area, base());
    return at->second;
}

std::string group(const Param& p) { return p.g.value_or(""); }

// What the piece is, apart from its sound: the tempo, the parts' Scale Tune
// and Fine Tune, the levels of whole parts and the tone's category.
bool of_the_piece(const params::Area& area, const Spot& spot) {
    const Param& p = spot.param;
    if (area.id == "prog") return p.n == "Program Tempo" || p.n == "Program Level";
    if (p.n == "Tone Level" || p.n == "Kit Level" || p.n == "Tone Category") return true;
    return area.block == "part" && (group(p) == "Scale Tune" || p.n == "Fine Tune" || p.n == "Level");
}

// Settings no exploring may touch, besides names, the unit's own areas, raw
// slots and bytes no parameter covers.
bool fixed(const params::Area& area, const Spot& spot) {
    const Param& p = spot.param;
    if (p.t == "name" || spot.raw || of_the_piece(area, spot)) return true;
    if (is_effect(area) && p.n == "Type") return true;
    if (area.block != "part") return false;
    static const std::vector<std::string> part_settings = {"Switch", "Mute Switch", "Tone Bank Select MSB",
                                                           "Tone Bank Select LSB", "Tone Program Number"};
    return group(p) == "Receive" ||
           (group(p) == "Part" && std::find(part_settings.begin(), part_settings.end(), p.n) != part_settings.end());
}

size_t width(const Param& p) { return p.t == "name" ? p.len : std::max(1u, p.nib); }

// Per area, the bytes a call with this scope and these locks may change.
using Movable = std::map<std::string, std::vector<bool>>;

Movable movable(const model::Scope& scope, const model::Locks& locks) {
    const auto listed = [](const std::vector<std::string>& list, const std::string& item) {
        return list.empty() || std::find(list.begin(), list.end(), item) != list.end();
    };
    Movable out;
    for (const auto& area : map().areas) {
        auto& bytes = out[area.id];
        bytes.assign(area.size, false);
        if (!params::is_program_area(area) || !listed(scope.areas, area.id) || locks.areas.count(area.id)) continue;
        for (const auto& spot : base_spots(area)) {
            const Param& p = spot.param;
            if (fixed(area, spot) || !listed(scope.groups, group(p)) || !listed(scope.names, p.n) ||
                locks.cards.count({area.id, group(p)}))
                continue;
            for (size_t k = 0; k < width(p); ++k) bytes[p.o + k] = true;
        }
    }
    return out;
}

// What is wrong with a value of the parameter, or "".
std::string fault(const Param& p, int32_t v) {
    if (v < p.lo || v > p.hi) return "outside " + std::to_string(p.lo) + ".." + std::to_string(p.hi);
    if (!p.valid.empty() && std::find(p.valid.begin(), p.valid.end(), v) == p.valid.end()) return "not a valid value";
    if (!p.ch.empty() && (size_t(v - p.lo) >= p.ch.size() || p.ch[size_t(v - p.lo)].empty())) return "no such choice";
    return "";
}

// What is wrong with a result made from the base: a byte changed that may not
// change, or a value that is not valid. "" when nothing is.
std::string faults(const ProgramImage& result, const Movable& may) {
    for (const auto& area : map().areas) {
        const auto& was = *base().get(area.id);
        const auto* now = result.get(area.id);
        if (!now || now->size() != was.size()) return area.id + " lost its bytes";
        if (*now == was) continue;
        for (size_t k = 0; k < was.size(); ++k)
            if ((*now)[k] != was[k] && !may.at(area.id)[k])
                return area.id + " byte " + std::to_string(k) + " changed";
        for (const auto& spot : base_spots(area)) {
            if (spot.raw || spot.param.t == "name") continue;
            const auto v = params::read_value(result, area.id, spot.param);
            if (const auto why = fault(spot.param, *v); !why.empty())
                return area.id + " " + spot.param.n + " = " + std::to_string(*v) + ": " + why;
        }
    }
    return "";
}

struct ScopeCase {
    const char* what;
    model::Scope scope;
};
const std::vector<ScopeCase>& scope_cases() {
    static const std::vector<ScopeCase> cases = {
        {"whole program", model::whole_program()},
        {"Digital 1", model::tone_scope(map(), model::Tone::digital1)},
        {"Analog", model::tone_scope(map(), model::Tone::analog)},
        {"Drums", model::tone_scope(map(), model::Tone::drums)},
        {"one drum key", {{"dk5"}, {}, {}}},
        {"filter card", model::card_scope("d1p0", "Filter")},
        {"part mixer", {{"part0", "part1", "part2", "part3"}, {}, {"Level", "Pan", "Switch", "Channel"}}},
        {"effects", {{"efx1", "efx2", "delay", "reverb"}, {}, {}}},
    };
    return cases;
}

struct LockCase {
    const char* what;
    model::Locks locks;
};
const std::vector<LockCase>& lock_cases() {
    static const std::vector<LockCase> cases = {
        {"no locks", {}},
        {"Analog and Digital 1 common locked", {{"an", "d1c"}, {}}},
        {"cards locked",
         {{}, {{"d1p0", "Amp"}, {"d1p0", "Filter"}, {"dk5", "Wave 1"}, {"efx2", ""}, {"part0", "Part"}}}},
    };
    return cases;
}

constexpr model::Amount amounts[] = {model::Amount::none, model::Amount::small, model::Amount::medium,
                                     model::Amount::wild};

TEST(ExploreDraws, EveryResultIsValidAndLeavesFixedLockedAndOutOfScopeBytesAlone) {
    ProgramImage off_range = base();
    off_range.areas.at("d1p0").at(params::find_param(map(), "snPartial", "Pitch")->o) = 0;  // 40..88
    ASSERT_EQ(faults(base(), movable({}, {})), "");  // the base itself is valid ...
    ASSERT_EQ(faults(off_range, movable({}, {})), "d1p0 Pitch = 0: outside 40..88");  // ... and the check sees faults
    const std::vector<ProgramImage> parents = {base(), second_parent(), third_parent()};
    size_t draws = 0;
    for (uint64_t seed = 0; draws < 10000; ++seed) {
        const auto& [scope_name, scope] = scope_cases()[seed % scope_cases().size()];
        const auto& [lock_name, locks] = lock_cases()[(seed / scope_cases().size()) % lock_cases().size()];
        const Movable may = movable(scope, locks);
        std::vector<ProgramImage> results;
        std::string call;
        switch (seed % 3) {
        case 0:
            call = "vary";
            results = model::vary(map(), base(), scope, locks, amounts[seed / 3 % 4], seed);
            break;
        case 1:
            call = "breed";
            results = model::breed(map(), std::vector(parents.begin(), parents.begin() + 1 + seed / 3 % 3), scope,
                                   locks, amounts[seed / 9 % 4], seed);
            break;
        default:
            call = "randomize";
            results = {model::randomize(map(), base(), scope, locks, double(seed % 101) / 100.0, seed)};
        }
        for (const auto& result : results)
            ASSERT_EQ(faults(result, may), "") << call << " seed " << seed << ", " << scope_name << ", "
                                                        << lock_name;
        draws += results.size();
    }
}

TEST(ExploreDraws, ChoiceListGapsAndValidListsHold) {
    // A map whose filter mode list has no text for HPF and whose pitch takes octaves only.
    params::ParamMap gaps = map();
    auto& partial = gaps.blocks.at("snPartial").params;
    auto& mode = *std::find_if(partial.begin(), partial.end(), [](const Param& p) { return p.n == "Mode"; });
    auto& pitch = *std::find_if(partial.begin(), partial.end(), [](const Param& p) { return p.n == "Pitch"; });
    mode.ch.at(2) = "";
    pitch.valid = {76, 52, 64};
    ProgramImage start = base();
    params::write_value(start, "d1p0", mode, 1);
    params::write_value(start, "d1p0", pitch, 64);
    const model::Scope scope{{"d1p0"}, {}, {"Mode", "Pitch"}};
    for (uint64_t seed = 0; seed < 200; ++seed) {
        std::vector<ProgramImage> results = model::vary(gaps, start, scope, {}, model::Amount::wild, seed);
        results.push_back(model::randomize(gaps, start, scope, {}, double(seed % 11) / 10.0, seed));
        for (const auto& result : results) {
            EXPECT_NE(params::read_value(result, "d1p0", mode), 2) << "seed " << seed;
            const auto octave = params::read_value(result, "d1p0", pitch);
            EXPECT_TRUE(octave == 52 || octave == 64 || octave == 76) << "seed " << seed << ": " << *octave;
        }
    }
}

TEST(ExploreVary, EachVariationDiffersEvenInAScopeOfOneParameter) {
    const std::vector<ScopeCase> tiny = {
        {"one number", {{"d1p0"}, {"Filter"}, {"Cutoff"}}},
        {"one choice", {{"d1p0"}, {"Filter"}, {"Mode"}}},  // at Amount::small only when nothing else can move
        {"one effect slot", {{"delay"}, {}, {"Feedback"}}},
    };
    for (const auto& [what, scope] : tiny)
        for (const auto amount : {model::Amount::small, model::Amount::wild})
            for (uint64_t seed = 0; seed < 20; ++seed)
                for (const auto& variation : model::vary(map(), base(), scope, {}, amount, seed))
                    EXPECT_NE(variation, base()) << what << ", seed " << seed;
}

TEST(ExploreVary, WilderAmountsChangeMoreAndFurther) {
    struct Case {
        model::Amount amount;
        double farthest;  // share of a number's range
        bool choices;
    };
    const Case cases[] = {
        {model::Amount::small, 0.06, false},
        {model::Amount::medium, 0.2, true},
        {model::Amount::wild, 0.5, true},
    };
    size_t fewer = 0;
    for (const auto& c : cases) {
        size_t changed = 0;
        for (const auto& variation : model::vary(map(), base(), {}, {}, c.amount, 17)) {
            const auto changes = model::biggest_changes(map(), base(), variation, SIZE_MAX);
            for (const auto& change : changes)
                EXPECT_TRUE(change.size <= c.farthest || (c.choices && change.size == 0.5))
                    << change.area << " " << change.label;
            changed += changes.size();
        }
        EXPECT_GT(changed, fewer);
        fewer = changed;
    }
}

TEST(ExploreVary, NothingChangeableLeavesCopies) {
    const std::vector<model::Scope> still = {
        {{"part0"}, {"Receive"}, {}},   // channel and receive switches
        {{"prog"}, {"Name"}, {}},       // the program's name
        {{"sys", "setup"}, {}, {}},     // the unit's own settings
        {{"d1p0"}, {"Amp"}, {}},        // locked below
    };
    const model::Locks locks{{}, {{"d1p0", "Amp"}}};
    for (const auto& scope : still)
        for (const auto& variation : model::vary(map(), base(), scope, locks, model::Amount::wild, 3))
            EXPECT_EQ(variation, base());
    EXPECT_EQ(model::vary(map(), base(), {}, {}, model::Amount::wild, 3, 5).size(), 5u);
}

// A parameter of a result that differs from the base.
struct Changed {
    const params::Area* area;
    const Spot* spot;
};
std::vector<Changed> changed_spots(const ProgramImage& result) {
    std::vector<Changed> out;
    for (const auto& area : map().areas) {
        if (!params::is_program_area(area) || *result.get(area.id) == *base().get(area.id)) continue;
        for (const auto& spot : base_spots(area))
            if (!spot.raw && spot.param.t != "name" &&
                params::read_value(result, area.id, spot.param) != params::read_value(base(), area.id, spot.param))
                out.push_back({&area, &spot});
    }
    return out;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What shapes the sound, as a musician sorts it: the numbers of the tones'
// oscillators, filters, amps, envelopes, LFOs and modulation, of the drum
// keys' partials and of the effects, and a part's offsets to its tone's
// filter, envelopes and vibrato. Not switches and choices, nor how the sound
// is played, routed and mixed.
bool shapes_sound(const params::Area& area, const Spot& spot) {
    const Param& p = spot.param;
    if ((p.t != "num" && p.t != "pan" && p.t != "note") || p.zero) return false;
    if (is_effect(area) || area.block == "snPartial" || area.block == "snModify") return true;
    if (area.block == "part") return has(p.n, "Offset") || has(p.n, "Vibrato");
    if (area.block == "analog") return group(p) != "Voice";
    if (area.block == "snCommon") return p.n == "Analog Feel" || p.n == "Wave Shape";
    if (area.block == "drumPartial") return !has(p.n, "Velocity Range") && !has(p.n, "Velocity Fade") && p.n != "Pitch Bend Range";
    return false;
}

// Over many seeds of variations of the whole program, per amount: how many
// parameters change, and how many of them shape the sound. The piece never
// changes, randomizing included (and blending: see the morph's ends).
TEST(ExploreVary, TheSoundMovesFirstMoreWithTheAmountAndThePieceNever) {
    double fewer = 0;
    for (const auto amount : {model::Amount::small, model::Amount::medium, model::Amount::wild}) {
        size_t changed = 0, shaping = 0, variations = 0;
        std::vector<std::string> piece;
        for (uint64_t seed = 0; seed < 100; ++seed)
            for (const auto& variation : model::vary(map(), base(), {}, {}, amount, seed)) {
                ++variations;
                for (const auto& [area, spot] : changed_spots(variation)) {
                    ++changed;
                    shaping += shapes_sound(*area, *spot) ? 1 : 0;
                    if (of_the_piece(*area, *spot)) piece.push_back(area->id + " " + spot->param.n);
                }
            }
        const double mean = double(changed) / double(variations);
        const double share = double(shaping) / double(changed);
        std::printf("%s: %.1f parameters changed per variation, %.1f %% of them shaping the sound\n",
                    amount == model::Amount::small ? "small" : amount == model::Amount::medium ? "medium" : "wild",
                    mean, 100.0 * share);
        if (amount != model::Amount::wild) {
            EXPECT_GE(share, 0.75) << int(amount);
        }
        EXPECT_EQ(piece, std::vector<std::string>{}) << int(amount);
        EXPECT_GT(mean, fewer) << int(amount);
        fewer = mean;
    }
    for (const double amount : {0.3, 1.0})
        for (uint64_t seed = 0; seed < 20; ++seed)
            for (const auto& [area, spot] : changed_spots(model::randomize(map(), base(), {}, {}, amount, seed)))
                EXPECT_FALSE(of_the_piece(*area, *spot)) << area->id << " " << spot->param.n << ", amount " << amount;
}

// In a variation of more than the drums the kit moves as a kit: a few keys,
// and of those only pitch, decay and filter. In the scope of the drums a few
// keys each move in any of their sound (every key may at wild); in the scope
// of one key, only that key.
TEST(ExploreVary, TheDrumsMoveAsAKit) {
    const auto character = [](const Spot& spot) {
        const Param& p = spot.param;
        return (group(p) == "Partial" && p.n == "Coarse Tune") || p.n == "Cutoff Frequency" ||
               (group(p) == "Amp (TVA)" && (p.n == "Env Time 2" || p.n == "Env Time 3"));
    };
    struct Case {
        const char* what;
        model::Scope scope;
        model::Amount amount;
        size_t keys_at_most;
        bool character_only;
        size_t keys_somewhere;  // some variation changes this many keys or more
    };
    const Case cases[] = {
        {"whole program, small", {}, model::Amount::small, 1, true, 1},
        {"whole program, medium", {}, model::Amount::medium, 3, true, 3},
        {"whole program, wild", {}, model::Amount::wild, 6, true, 6},
        {"Digital 1 and the drums, medium", {{"d1p0", "dk0", "dk1", "dk2", "dk3"}, {}, {}}, model::Amount::medium, 3,
         true, 2},
        {"Drums, small", model::tone_scope(map(), model::Tone::drums), model::Amount::small, 3, false, 3},
        {"Drums, medium", model::tone_scope(map(), model::Tone::drums), model::Amount::medium, 8, false, 8},
        {"Drums, wild", model::tone_scope(map(), model::Tone::drums), model::Amount::wild, 37, false, 20},
        {"one key, medium", {{"dk5"}, {}, {}}, model::Amount::medium, 1, false, 1},
    };
    for (const auto& c : cases) {
        size_t most = 0;
        for (uint64_t seed = 0; seed < 40; ++seed)
            for (const auto& variation : model::vary(map(), base(), c.scope, {}, c.amount, seed)) {
                std::set<std::string> keys;
                for (const auto& [area, spot] : changed_spots(variation)) {
                    if (!area->id.starts_with("dk")) continue;
                    keys.insert(area->id);
                    if (c.character_only) {
                        EXPECT_TRUE(character(*spot)) << c.what << ": " << area->id << " " << spot->param.n;
                    }
                }
                EXPECT_LE(keys.size(), c.keys_at_most) << c.what << ", seed " << seed;
                most = std::max(most, keys.size());
            }
        EXPECT_GE(most, c.keys_somewhere) << c.what;
    }
    // The kit goes one way: where a variation moves the cutoff of several
    // keys, mostly all of them up or all down.
    size_t together = 0, apart = 0;
    for (uint64_t seed = 0; seed < 50; ++seed)
        for (const auto& variation : model::vary(map(), base(), {}, {}, model::Amount::wild, seed)) {
            std::set<bool> up;
            size_t moved = 0;
            for (const auto& [area, spot] : changed_spots(variation))
                if (area->id.starts_with("dk") && spot->param.n == "Cutoff Frequency") {
                    ++moved;
                    up.insert(*params::read_value(variation, area->id, spot->param) >
                              *params::read_value(base(), area->id, spot->param));
                }
            if (moved >= 2) ++(up.size() == 1 ? together : apart);
        }
    EXPECT_GT(together, 3 * apart) << together << " together, " << apart << " apart";
}

TEST(ExploreSeeds, SameSeedSameResultOtherSeedOtherResult) {
    const auto calls = {
        +[](uint64_t seed) { return model::vary(map(), base(), {}, {}, model::Amount::medium, seed); },
        +[](uint64_t seed) {
            return model::breed(map(), {base(), second_parent()}, {}, {}, model::Amount::small, seed);
        },
        +[](uint64_t seed) {
            return std::vector{model::randomize(map(), base(), model::card_scope("an", "Filter"), {}, 0.3, seed)};
        },
    };
    for (const auto call : calls) {
        const auto first = call(42);
        EXPECT_EQ(call(42), first);
        EXPECT_NE(call(43), first);
        // The variations of one call differ from one another.
        for (size_t k = 1; k < first.size(); ++k) EXPECT_NE(first[k], first[k - 1]);
    }
}

TEST(ExploreSeeds, ASeedGivesTheSameSoundsOnEveryPlatform) {
    // Fixed values: a standard library's distributions would give others
    // elsewhere (the Windows build runs these tests too).
    const Param& cutoff = *params::find_param(map(), "snPartial", "Cutoff");
    ProgramImage start = base();
    params::write_value(start, "d1p0", cutoff, 64);
    std::vector<int32_t> values;
    for (const auto& variation : model::vary(map(), start, {{"d1p0"}, {}, {"Cutoff"}}, {}, model::Amount::wild, 7))
        values.push_back(*params::read_value(variation, "d1p0", cutoff));
    EXPECT_EQ(values, (std::vector<int32_t>{74, 77, 68, 31, 83, 89, 59, 63}));
}

// A byte's expected value after a morph to t = 1: b's where the call may change
// it and the effect's slots mean the same in both, a's elsewhere.
ProgramImage expected_end(const ProgramImage& a, const ProgramImage& b, const Movable& may) {
    // `a` is the base: its slots are the ones cached.
    ProgramImage out = a;
    for (const auto& area : map().areas) {
        if (!params::is_program_area(area)) continue;
        const bool same_slots =
            !is_effect(area) || params::slot_list(map(), a, area.block) == params::slot_list(map(), b, area.block);
        std::vector<bool> take = may.at(area.id);
        if (!same_slots)
            for (const auto& spot : base_spots(area))
                if (spot.slot)
                    for (size_t k = 0; k < width(spot.param); ++k) take[spot.param.o + k] = false;
        for (size_t k = 0; k < take.size(); ++k)
            if (take[k]) (*out.get(area.id))[k] = (*b.get(area.id))[k];
    }
    return out;
}

TEST(ExploreMorph, EndsAreTheTwoSoundsWithinScopeAndLocks) {
    for (const auto& b : {second_parent(), third_parent()})
        for (const auto& [scope_name, scope] : scope_cases())
            for (const auto& [lock_name, locks] : lock_cases()) {
                EXPECT_EQ(model::morph(map(), base(), b, 0.0, scope, locks), base()) << scope_name << ", " << lock_name;
                EXPECT_EQ(model::morph(map(), base(), b, 1.0, scope, locks),
                          expected_end(base(), b, movable(scope, locks)))
                    << scope_name << ", " << lock_name;
            }
    // The programs differ in an effect Type and share another (whose slots then move).
    EXPECT_NE(params::slot_list(map(), base(), "efx1"), params::slot_list(map(), second_parent(), "efx1"));
    EXPECT_NE(model::morph(map(), base(), second_parent(), 1.0, {{"delay"}, {}, {}}, {}).areas.at("delay"),
              base().areas.at("delay"));
}

TEST(ExploreMorph, NumbersMoveInTheirOwnValuesChoicesSwitchAtTheMiddle) {
    struct Case {
        const char* area;
        const char* block;
        const char* name;
        int32_t a, b;
        double t;
        int32_t expected;
    };
    const Case cases[] = {
        {"d1p0", "snPartial", "Cutoff", 10, 110, 0.5, 60},
        {"d1p0", "snPartial", "Cutoff", 10, 110, 0.25, 35},
        {"d1p0", "snPartial", "Cutoff", 110, 10, 0.25, 85},
        {"d1p0", "snPartial", "Pan", 24, 104, 0.5, 64},          // L40 to R40 passes the centre
        {"d1p0", "snPartial", "Pitch", 40, 88, 0.75, 76},        // -24 to +24 semitones: +12
        {"d1p0", "snPartial", "Mode", 1, 2, 0.49, 1},            // LPF ...
        {"d1p0", "snPartial", "Mode", 1, 2, 0.5, 2},             // ... HPF from the middle on
        {"d1c", "snCommon", "Mono Switch", 0, 1, 0.5, 1},
        {"dk0", "drumPartial", "Wave Number L (Mono)", 12, 300, 0.3, 12},  // waves switch like choices
        {"dk0", "drumPartial", "Wave Number L (Mono)", 12, 300, 0.6, 300},
        {"part0", "part", "Channel", 0, 9, 1.0, 0},              // never changes
    };
    for (const auto& c : cases) {
        const Param& p = *params::find_param(map(), c.block, c.name);
        ProgramImage a = base(), b = base();
        params::write_value(a, c.area, p, c.a);
        params::write_value(b, c.area, p, c.b);
        const ProgramImage between = model::morph(map(), a, b, c.t);
        EXPECT_EQ(params::read_value(between, c.area, p), c.expected) << c.name << " at " << c.t;
    }
}

TEST(ExploreBreed, OneParentAtNoAmountGivesItBack) {
    for (const auto& [scope_name, scope] : scope_cases()) {
        const auto children = model::breed(map(), {second_parent()}, scope, {}, model::Amount::none, 5);
        ASSERT_EQ(children.size(), 8u);
        for (const auto& child : children) EXPECT_EQ(child, second_parent()) << scope_name;
    }
    EXPECT_TRUE(model::breed(map(), {}, {}, {}, model::Amount::wild, 5).empty());
}

TEST(ExploreBreed, ChildrenTakeEachValueFromAParentWhoseSlotsFit) {
    const std::vector<ProgramImage> parents = {base(), second_parent(), third_parent()};
    std::vector<size_t> taken(parents.size(), 0);
    for (const auto& child : model::breed(map(), parents, {}, {}, model::Amount::none, 11)) {
        for (const auto& area : map().areas) {
            if (!params::is_program_area(area)) continue;
            for (const auto& spot : base_spots(area)) {
                if (fixed(area, spot)) continue;
                const auto value = params::read_value(child, area.id, spot.param);
                std::vector<size_t> givers;
                for (size_t k = 0; k < parents.size(); ++k) {
                    const bool fits = !spot.slot || params::slot_list(map(), parents[k], area.block) ==
                                                        params::slot_list(map(), base(), area.block);
                    if (fits && params::read_value(parents[k], area.id, spot.param) == value) givers.push_back(k);
                }
                ASSERT_FALSE(givers.empty()) << area.id << " " << spot.param.n;
                if (givers.size() == 1) ++taken[givers[0]];
            }
        }
    }
    for (size_t k = 0; k < parents.size(); ++k) EXPECT_GT(taken[k], 0u) << "parent " << k;
}

// Names of envelope times by stage, per tone block.
struct Stages {
    std::vector<std::string> attack, decay, release;
};
const std::map<std::string, Stages>& envelope_times() {
    static const std::map<std::string, Stages> times = {
        {"snPartial",
         {{"Pitch Env Attack Time", "Env Attack Time"}, {"Pitch Env Decay", "Env Decay Time"}, {"Env Release Time"}}},
        {"analog",
         {{"Pitch Env Attack Time", "Env Attack Time"}, {"Pitch Env Decay", "Env Decay Time"}, {"Env Release Time"}}},
        {"drumPartial",
         {{"Time 1", "Env Time 1"}, {"Time 2", "Time 3", "Env Time 2", "Env Time 3"}, {"Time 4", "Env Time 4"}}},
    };
    return times;
}

std::string tone_of(const std::string& area_id) {
    return area_id.starts_with("dk") ? "drums" : area_id.substr(0, 2);
}

// Every envelope time of the image: (area id, param, stage 0-2).
struct Time {
    std::string area;
    const Param* param;
    int stage;
};
std::vector<Time> times_of() {
    std::vector<Time> out;
    for (const auto& area : map().areas) {
        const auto names = envelope_times().find(area.block);
        if (names == envelope_times().end()) continue;
        for (const auto& p : params::block_of(map(), area).params)
            for (int stage = 0; stage < 3; ++stage) {
                const auto& list = stage == 0 ? names->second.attack : stage == 1 ? names->second.decay
                                                                                   : names->second.release;
                if (std::find(list.begin(), list.end(), p.n) != list.end()) out.push_back({area.id, &p, stage});
            }
    }
    return out;
}

TEST(ExploreRandomize, LevelsStayAudibleAndEnvelopeTimesStayInTheSoundsRange) {
    const std::vector<std::pair<const char*, const char*>> levels = {
        {"progCommon", "Program Level"}, {"snCommon", "Tone Level"}, {"snPartial", "Level"},
        {"snPartial", "Env Sustain Level"}, {"analog", "Level"},    {"drumCommon", "Kit Level"},
        {"drumPartial", "Level"},       {"drumPartial", "Output Level"}, {"drumPartial", "Wave Level"},
        {"efx1", "Level"},              {"delay", "Level"},         {"vocal", "Level"},
    };
    // The lowest and highest time of each stage in each tone of the base.
    std::map<std::pair<std::string, int>, std::pair<int32_t, int32_t>> range;
    for (const auto& t : times_of()) {
        const int32_t v = *params::read_value(base(), t.area, *t.param);
        auto [at, fresh] = range.try_emplace({tone_of(t.area), t.stage}, v, v);
        at->second = {std::min(at->second.first, v), std::max(at->second.second, v)};
    }
    bool left_range_at_full_amount = false;
    for (const double amount : {0.4, 0.8, 0.99, 1.0})
        for (uint64_t seed = 0; seed < 30; ++seed) {
            const ProgramImage out = model::randomize(map(), base(), {}, {}, amount, seed);
            for (const auto& area : map().areas)
                for (const auto& [block, name] : levels) {
                    if (area.block != block) continue;
                    for (const auto& p : params::block_of(map(), area).params) {
                        if (p.n != name) continue;
                        const int32_t was = *params::read_value(base(), area.id, p);
                        EXPECT_GE(4 * *params::read_value(out, area.id, p), was)
                            << area.id << " " << name << ", amount " << amount << ", seed " << seed;
                    }
                }
            for (const auto& t : times_of()) {
                const int32_t v = *params::read_value(out, t.area, *t.param);
                const auto [low, high] = range.at({tone_of(t.area), t.stage});
                if (amount < 1.0) {
                    EXPECT_GE(v, low) << t.area << " " << t.param->n << ", amount " << amount << ", seed " << seed;
                    EXPECT_LE(v, high) << t.area << " " << t.param->n << ", amount " << amount << ", seed " << seed;
                } else if (v < low || v > high) {
                    left_range_at_full_amount = true;
                }
            }
        }
    EXPECT_TRUE(left_range_at_full_amount);
    EXPECT_EQ(model::randomize(map(), base(), {}, {}, 0.0, 9), base());
}

// Each change says whose it is (the part, the effects or the program), where
// in it, the parameter's card and name, and both values as displayed.
TEST(ExploreChanges, LargestFirstWithTheirPartAndBothValues) {
    ProgramImage from = base(), to = base();
    const auto set = [&](const char* area, const Param& p, int32_t was, int32_t now) {
        params::write_value(from, area, p, was);
        params::write_value(to, area, p, now);
    };
    set("d1p0", *params::find_param(map(), "snPartial", "Mode"), 1, 2);
    set("d1p0", *params::find_param(map(), "snPartial", "Cutoff"), 50, 73);
    set("d1p0", *params::find_param(map(), "snPartial", "Pan"), 64, 54);
    set("an", *params::find_param(map(), "analog", "Cutoff"), 64, 92);
    set("vocal", *params::find_param(map(), "vocal", "Switch"), 0, 1);
    set("delay", params::slot_param(map(), "delay", 2, &map().fx.at("delay").at("all").at(2)), 32768 + 300,
        32768 + 180);
    set("part1", *params::find_param(map(), "part", "Fine Tune"), 64, 67);
    set("dk5", *params::find_param(map(), "drumPartial", "Wave Coarse Tune"), 64, 66);
    set("prog", *params::find_param(map(), "progCommon", "Program Tempo"), 12000, 12150);
    const auto labels = [&](size_t n) {
        std::vector<std::string> out;
        for (const auto& c : model::biggest_changes(map(), from, to, n)) out.push_back(c.label);
        return out;
    };
    const std::vector<std::string> all = {
        "FX Vocal Auto Pitch Switch OFF \u2192 ON",  // choices and switches count as half the range
        "D1 Partial 1 Filter Mode LPF \u2192 HPF",   // (map order among equals)
        "AN Filter Cutoff 64 \u2192 92",
        "D1 Partial 1 Filter Cutoff 50 \u2192 73",
        "D1 Partial 1 Amp Pan C \u2192 L10",
        "FX Delay Time 300 ms \u2192 180 ms",
        "D2 Part Fine Tune 0 \u2192 +3",
        "DR Key 41 Wave 1 Coarse Tune 0 \u2192 +2",
        "PR Program Tempo 120.00 \u2192 121.50",
    };
    EXPECT_EQ(labels(3), std::vector(all.begin(), all.begin() + 3));
    EXPECT_EQ(labels(20), all);
    const auto first = model::biggest_changes(map(), from, to, 1).at(0);
    EXPECT_EQ(first.part + " " + first.what + " " + first.values, first.label);
    EXPECT_TRUE(model::biggest_changes(map(), base(), base()).empty());
}

}  // namespace
