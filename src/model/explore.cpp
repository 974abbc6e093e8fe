#include "model/explore.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>

#include "params/effect_slots.hpp"
#include "params/values.hpp"

namespace model {

namespace {

// SplitMix64: the same numbers from a seed on every platform and standard
// library. Ranges are mapped by multiplying the upper 32 bits (a bias below
// 2^-15 for the largest range here), never by the library's distributions.
uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr uint64_t golden_gamma = 0x9E3779B97F4A7C15ull;

class Rng {
public:
    // Result `index` of a call seeded with `seed`: its own stream.
    Rng(uint64_t seed, uint64_t index) : state_(mix(seed ^ mix(index + 1))) {}

    uint64_t next() { return mix(state_ += golden_gamma); }
    // 0 .. n-1, 0 < n < 2^32.
    uint64_t below(uint64_t n) { return ((next() >> 32) * n) >> 32; }
    // -reach .. reach.
    int64_t within(int64_t reach) { return int64_t(below(uint64_t(2 * reach + 1))) - reach; }
    // True `per_mille` times in 1000.
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }
    // 64 bits, each set with the probability sixteenths / 16: a bitwise
    // comparison of 64 random 4-bit numbers with `sixteenths`.
    uint64_t mask(unsigned sixteenths) {
        if (sixteenths == 0) return 0;
        if (sixteenths >= 16) return ~uint64_t(0);
        uint64_t less = 0, equal = ~uint64_t(0);
        for (int bit = 3; bit >= 0; --bit) {
            const uint64_t r = next();
            if ((sixteenths >> bit) & 1) {
                less |= equal & ~r;
                equal &= r;
            } else {
                equal &= ~r;
            }
        }
        return less;
    }

private:
    uint64_t state_;
};

// The share of the parameters that move (in sixteenths), how far a number
// moves at most (per mille of its range), and the share of the touched
// choices that change (per mille).
struct Strength {
    unsigned share = 0;
    unsigned reach = 0;
    unsigned choice = 0;
};

Strength strength_of(Amount amount) {
    switch (amount) {
    case Amount::none: return {0, 0, 0};
    case Amount::small: return {3, 60, 0};
    case Amount::medium: return {6, 200, 333};
    case Amount::wild: return {13, 500, 667};
    }
    return {};
}

enum class Kind {
    number,  // moves within its range
    choice,  // one of a list (choices, switches)
    wave,    // a stored wave by number, 0 off: only carried over, never invented
};
enum class Stage { none, attack, decay, release };
constexpr size_t stage_count = 4;
constexpr size_t tone_count = 4;

struct Info {
    const params::Param* param = nullptr;
    Kind kind = Kind::number;
    bool held = false;   // never changes
    bool slot = false;   // an effect slot: its meaning follows the effect's Type
    bool level = false;  // stays at a quarter of its value or more when up
    Stage stage = Stage::none;
    unsigned card = 0;  // its group's number among the block's groups
    // Ascending. Choices: the entries with a text (within `valid` when given).
    // Numbers: `valid`, empty when every value of lo..hi is allowed.
    std::vector<int32_t> allowed;
};

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool listed(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string_view group_of(const params::Param& param) {
    return param.g ? std::string_view(*param.g) : std::string_view();
}

bool is_effect_block(const params::ParamMap& map, std::string_view block_key) {
    return map.slots.count(std::string(block_key)) > 0;
}

// 0-3 for the areas of Digital 1, Digital 2, Analog and Drums; -1 elsewhere.
int tone_of(std::string_view area_id) {
    if (area_id.starts_with("d1")) return 0;
    if (area_id.starts_with("d2")) return 1;
    if (area_id == "an") return 2;
    if (area_id == "dc" || area_id.starts_with("dk")) return 3;
    return -1;
}

bool held(const params::ParamMap& map, std::string_view block_key, const params::Param& param) {
    if (param.t == "name") return true;
    if (block_key == "part") {
        const auto same = [&](const auto& fixed) { return fixed.first == group_of(param) && fixed.second == param.n; };
        return std::any_of(fixed_part_params.begin(), fixed_part_params.end(), same);
    }
    return is_effect_block(map, block_key) && param.n == "Type";
}

Stage stage_of(const params::Param& param) {
    const std::string_view n = param.n;
    const bool envelope = has(n, "Env") || has(group_of(param), "Env");
    const bool time = has(n, "Attack") || has(n, "Decay") || has(n, "Release") || has(n, "Time");
    if (!envelope || !time || has(n, "Sens")) return Stage::none;
    if (has(n, "Attack") || has(n, "Time 1")) return Stage::attack;
    if (has(n, "Release") || has(n, "Time 4")) return Stage::release;
    return Stage::decay;
}

Info classify(const params::ParamMap& map, std::string_view block_key, const params::Param& param, bool tone,
              bool slot) {
    Info info;
    info.param = &param;
    info.slot = slot;
    info.held = held(map, block_key, param);
    if (param.t == "ch" || param.t == "bool") {
        info.kind = Kind::choice;
        const int64_t count = param.ch.empty() ? int64_t(param.hi) - param.lo + 1 : int64_t(param.ch.size());
        for (int64_t k = 0; k < count && param.lo + k <= param.hi; ++k) {
            const auto raw = int32_t(param.lo + k);
            if (!param.ch.empty() && param.ch[size_t(k)].empty()) continue;
            if (!param.valid.empty() && std::find(param.valid.begin(), param.valid.end(), raw) == param.valid.end())
                continue;
            info.allowed.push_back(raw);
        }
        return info;
    }
    if (param.zero) {
        info.kind = Kind::wave;
        return info;
    }
    info.allowed = param.valid;
    std::sort(info.allowed.begin(), info.allowed.end());
    const bool one_sided = param.t == "num" && !param.c && !(param.dlo && *param.dlo < 0);
    info.level = one_sided && has(param.n, "Level") && !has(param.n, "Send");
    if (one_sided && tone) info.stage = stage_of(param);
    return info;
}

bool is_valid(const Info& info, int32_t value) {
    const params::Param& p = *info.param;
    if (value < p.lo || value > p.hi) return false;
    if (info.allowed.empty()) return info.kind != Kind::choice;
    return std::binary_search(info.allowed.begin(), info.allowed.end(), value);
}

// The allowed value nearest to `value` (the lower of two as near).
int32_t snap(const Info& info, int64_t value) {
    const params::Param& p = *info.param;
    const auto v = int32_t(std::clamp<int64_t>(value, p.lo, p.hi));
    const auto& list = info.allowed;
    if (list.empty()) return v;
    const auto above = std::lower_bound(list.begin(), list.end(), v);
    if (above == list.begin()) return *above;
    if (above == list.end()) return list.back();
    const int32_t below = *(above - 1);
    return int64_t(*above) - v < int64_t(v) - below ? *above : below;
}

// What the engine may change in one area of an image.
struct AreaPlan {
    const params::Area* area = nullptr;
    int tone = -1;
    const std::vector<params::Slot>* layout = nullptr;  // effect areas: the slot list of the Type
    std::vector<const Info*> targets;
    // The targets a mutation moves, by kind (apart, the loops over them
    // branch the same way every time).
    std::vector<const Info*> numbers, choices;
    unsigned card_count = 0;  // cards of the block (numbers of Info::card)
};

// A block's parameters, classified once for all its areas, and its groups in
// order of first appearance.
struct BlockPlan {
    std::vector<Info> infos;
    std::vector<std::string_view> groups;

    unsigned card(std::string_view group) {
        const auto at = std::find(groups.begin(), groups.end(), group);
        if (at != groups.end()) return unsigned(at - groups.begin());
        groups.push_back(group);
        return unsigned(groups.size() - 1);
    }
};

struct Plan {
    // Every program block.
    std::unordered_map<std::string, BlockPlan> blocks;
    std::deque<params::Param> slot_params;
    std::deque<Info> slot_infos;
    std::vector<AreaPlan> areas;  // map order, only those with targets
};

Plan make_plan(const params::ParamMap& map, const params::ProgramImage& image, const Scope& scope,
               const Locks& locks) {
    Plan plan;
    for (const auto& area : map.areas) {
        if (!params::is_program_area(area)) continue;
        auto [block, fresh] = plan.blocks.try_emplace(area.block);
        BlockPlan& classified = block->second;
        if (fresh) {
            const bool tone = tone_of(area.id) >= 0;
            for (const auto& p : params::block_of(map, area).params) {
                classified.infos.push_back(classify(map, area.block, p, tone, false));
                classified.infos.back().card = classified.card(group_of(p));
            }
        }
        if (!image.get(area.id) || locks.areas.count(area.id) > 0) continue;
        if (!scope.areas.empty() && !listed(scope.areas, area.id)) continue;
        AreaPlan here;
        here.area = &area;
        here.tone = tone_of(area.id);
        const auto take = [&](const Info& info) {
            const params::Param& p = *info.param;
            if (info.held || (!locks.cards.empty() && locks.holds(area.id, p))) return;
            if (!scope.groups.empty() && !listed(scope.groups, group_of(p))) return;
            if (!scope.names.empty() && !listed(scope.names, p.n)) return;
            here.targets.push_back(&info);
            if (info.kind == Kind::number) here.numbers.push_back(&info);
            if (info.kind == Kind::choice) here.choices.push_back(&info);
        };
        for (const auto& info : classified.infos) take(info);
        if (is_effect_block(map, area.block)) {
            here.layout = params::slot_list(map, image, area.block);
            for (size_t i = 0; here.layout && i < here.layout->size(); ++i) {
                plan.slot_params.push_back(params::slot_param(map, area.block, i, &(*here.layout)[i]));
                plan.slot_infos.push_back(classify(map, area.block, plan.slot_params.back(), false, true));
                plan.slot_infos.back().card = classified.card("");
                take(plan.slot_infos.back());
            }
        }
        here.card_count = unsigned(classified.groups.size());
        if (!here.targets.empty()) plan.areas.push_back(std::move(here));
    }
    return plan;
}

// Whether the image's effect in the area (when it is an effect's) has the
// Type the plan was made for, so that its slots mean the same.
bool slots_fit(const params::ParamMap& map, const params::ProgramImage& image, const AreaPlan& at) {
    return !at.layout || params::slot_list(map, image, at.area->block) == at.layout;
}

// One area of an image, looked up once. Values of one byte are read and
// written here as read_value and write_value do; nibbled ones through them.
template <class Image>
class AreaOf {
public:
    AreaOf(Image& image, const AreaPlan& at) : image_(&image), id_(&at.area->id), bytes_(image.get(at.area->id)) {}

    // The parameter's value into `out`; false when the image lacks its bytes.
    // (Not an optional: returning one costs a stall on every value of the
    // hot loops.)
    bool get(const Info& info, int32_t& out) const {
        const params::Param& p = *info.param;
        if (p.nib > 0) {
            const auto v = params::read_value(*image_, *id_, p);
            out = v.value_or(0);
            return v.has_value();
        }
        if (!bytes_ || p.o >= bytes_->size()) return false;
        out = (*bytes_)[p.o];
        return true;
    }

    // Sets the parameter to what `next` makes of its value; true when that changed it.
    template <class Next>
    bool change(const Info& info, Next next) {
        int32_t from = 0;
        if (!get(info, from)) return false;
        const int32_t to = next(from);
        if (to == from) return false;
        const params::Param& p = *info.param;
        if (p.nib > 0) params::write_value(*image_, *id_, p, to);
        else (*bytes_)[p.o] = uint8_t(std::clamp(to, p.lo, p.hi) & 0x7F);
        return true;
    }

private:
    Image* image_;
    const std::string* id_;
    decltype(image_->get(std::string_view())) bytes_;
};
using Reader = AreaOf<const params::ProgramImage>;
using Writer = AreaOf<params::ProgramImage>;

// Lowest and highest envelope time of each stage, for each tone.
using EnvelopeRanges = std::array<std::array<std::optional<std::pair<int32_t, int32_t>>, stage_count>, tone_count>;

EnvelopeRanges envelope_ranges(const params::ParamMap& map, const Plan& plan, const params::ProgramImage& image) {
    EnvelopeRanges ranges{};
    for (const auto& area : map.areas) {
        const int tone = tone_of(area.id);
        if (tone < 0) continue;
        for (const auto& info : plan.blocks.at(area.block).infos) {
            if (info.stage == Stage::none) continue;
            const auto v = params::read_value(image, area.id, *info.param);
            if (!v || !is_valid(info, *v)) continue;
            auto& range = ranges[size_t(tone)][size_t(info.stage)];
            range = range ? std::pair(std::min(range->first, *v), std::max(range->second, *v)) : std::pair(*v, *v);
        }
    }
    return ranges;
}

// Keeps a level that is up audible and, with `envelopes`, an envelope time
// within its tone's range.
int32_t guarded(const Info& info, int tone, int32_t from, int32_t to, const EnvelopeRanges* envelopes) {
    const params::Param& p = *info.param;
    if (info.level && from > p.lo) to = std::max(to, p.lo + (from - p.lo + 3) / 4);
    if (envelopes && info.stage != Stage::none && tone >= 0)
        if (const auto& range = (*envelopes)[size_t(tone)][size_t(info.stage)])
            to = std::clamp(to, range->first, range->second);
    return to;
}

// Another allowed entry than `from`, each as likely.
int32_t another_choice(const Info& info, int32_t from, Rng& rng) {
    const auto& list = info.allowed;
    if (list.empty()) return from;
    const auto at = std::lower_bound(list.begin(), list.end(), from);
    if (at == list.end() || *at != from) return list[rng.below(list.size())];
    if (list.size() < 2) return from;
    size_t i = rng.below(list.size() - 1);
    if (i >= size_t(at - list.begin())) ++i;
    return list[i];
}

int32_t move_choice(const Info& info, int32_t from, const Strength& strength, Rng& rng) {
    return rng.chance(strength.choice) ? another_choice(info, from, rng) : from;
}

int32_t move_number(const Info& info, int tone, int32_t from, const Strength& strength, Rng& rng,
                    const EnvelopeRanges* envelopes) {
    const params::Param& p = *info.param;
    const int64_t reach = (int64_t(p.hi) - p.lo) * strength.reach / 1000;
    const int32_t start = std::clamp(from, p.lo, p.hi);
    return guarded(info, tone, start, snap(info, start + rng.within(reach)), envelopes);
}

int32_t mutate(const Info& info, int tone, int32_t from, const Strength& strength, Rng& rng,
               const EnvelopeRanges* envelopes) {
    switch (info.kind) {
    case Kind::wave: return from;
    case Kind::choice: return move_choice(info, from, strength, rng);
    case Kind::number: break;
    }
    return move_number(info, tone, from, strength, rng, envelopes);
}

// The next allowed number above or below `from` (either, at random) that the
// level guard lets through; `from` when there is none.
int32_t step(const Info& info, int tone, int32_t from, Rng& rng) {
    if (info.kind != Kind::number) return from;
    const params::Param& p = *info.param;
    const int first = rng.chance(500) ? 1 : -1;
    for (int direction : {first, -first}) {
        int64_t to = int64_t(from) + direction;
        if (!info.allowed.empty()) {
            const auto& list = info.allowed;
            const auto above = std::upper_bound(list.begin(), list.end(), from);
            const auto at = std::lower_bound(list.begin(), list.end(), from);
            if (direction > 0 && above == list.end()) continue;
            if (direction < 0 && at == list.begin()) continue;
            to = direction > 0 ? *above : *(at - 1);
        }
        if (to < p.lo || to > p.hi) continue;
        if (guarded(info, tone, from, int32_t(to), nullptr) == to) return int32_t(to);
    }
    return from;
}

// Moves a random share (in sixteenths) of the listed parameters; true when that changed any.
template <class Move>
bool move_some(Writer& area, const std::vector<const Info*>& list, unsigned share, Rng& rng, Move move) {
    bool changed = false;
    for (size_t first = 0; first < list.size(); first += 64) {
        uint64_t touched = rng.mask(share);
        if (const size_t left = list.size() - first; left < 64) touched &= (uint64_t(1) << left) - 1;
        for (; touched != 0; touched &= touched - 1) {
            const Info& info = *list[first + size_t(std::countr_zero(touched))];
            changed |= area.change(info, [&](int32_t from) { return move(info, from); });
        }
    }
    return changed;
}

// Mutates a random share of the area's numbers and choices; true when that changed any.
bool mutate_some(Writer& area, const AreaPlan& at, const Strength& strength, Rng& rng,
                 const EnvelopeRanges* envelopes = nullptr) {
    const bool numbers = move_some(area, at.numbers, strength.share, rng, [&](const Info& info, int32_t from) {
        return move_number(info, at.tone, from, strength, rng, envelopes);
    });
    const bool choices = move_some(area, at.choices, strength.share, rng, [&](const Info& info, int32_t from) {
        return move_choice(info, from, strength, rng);
    });
    return numbers || choices;
}

// Changes one parameter of the plan, chosen at random among those that can.
void force_change(const Plan& plan, params::ProgramImage& image, const Strength& strength, Rng& rng) {
    std::vector<std::pair<const AreaPlan*, const Info*>> candidates;
    for (const auto& at : plan.areas)
        for (const Info* info : at.targets)
            if (info->kind != Kind::wave) candidates.emplace_back(&at, info);
    const Strength forced{16, strength.reach, 1000};
    while (!candidates.empty()) {
        const size_t i = rng.below(candidates.size());
        const auto [at, info] = candidates[i];
        const bool changed = Writer(image, *at).change(*info, [&, at = at, info = info](int32_t from) {
            const int32_t to = mutate(*info, at->tone, from, forced, rng, nullptr);
            return to != from ? to : step(*info, at->tone, from, rng);
        });
        if (changed) return;
        candidates[i] = candidates.back();
        candidates.pop_back();
    }
}

// What a number's difference shows: "+23", "-1.50", "+120 ms".
std::string difference_text(const params::Param& param, int32_t from, int32_t to) {
    const int32_t span = param.hi - param.lo;
    params::Param difference;
    difference.t = "num";
    difference.lo = -span;
    difference.hi = span;
    const double shown_span = param.dlo && param.dhi ? *param.dhi - *param.dlo : double(span);
    difference.dlo = -shown_span;
    difference.dhi = shown_span;
    difference.dp = param.dp;
    difference.u = param.u;
    return params::display_text(difference, to - from);
}

}  // namespace

uint64_t seed_after(uint64_t seed) { return mix(seed + golden_gamma); }

bool Locks::holds(std::string_view area_id, const params::Param& param) const {
    if (areas.count(area_id) > 0) return true;
    return !cards.empty() && cards.count({std::string(area_id), std::string(group_of(param))}) > 0;
}

Scope whole_program() { return {}; }

Scope tone_scope(const params::ParamMap& map, Tone tone) {
    Scope scope;
    for (const auto& area : map.areas)
        if (tone_of(area.id) == int(tone)) scope.areas.push_back(area.id);
    return scope;
}

Scope card_scope(std::string area_id, std::string group) { return {{std::move(area_id)}, {std::move(group)}, {}}; }

std::vector<params::ProgramImage> vary(const params::ParamMap& map, const params::ProgramImage& base,
                                       const Scope& scope, const Locks& locks, Amount amount, uint64_t seed,
                                       size_t count) {
    const Plan plan = make_plan(map, base, scope, locks);
    const Strength strength = strength_of(amount);
    std::vector<params::ProgramImage> out;
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        Rng rng(seed, k);
        params::ProgramImage image = base;
        bool changed = false;
        for (const auto& at : plan.areas) {
            Writer area(image, at);
            changed |= mutate_some(area, at, strength, rng);
        }
        if (!changed && amount != Amount::none) force_change(plan, image, strength, rng);
        out.push_back(std::move(image));
    }
    return out;
}

std::vector<Change> biggest_changes(const params::ParamMap& map, const params::ProgramImage& base,
                                    const params::ProgramImage& variant, size_t n) {
    const Plan plan = make_plan(map, base, whole_program(), Locks{});
    std::vector<Change> changes;
    for (const auto& at : plan.areas) {
        const bool same_layout = slots_fit(map, variant, at);
        const Reader before(base, at), after(variant, at);
        for (const Info* info : at.targets) {
            if (info->slot && !same_layout) continue;
            int32_t from = 0, to = 0;
            if (!before.get(*info, from) || !after.get(*info, to) || from == to) continue;
            const params::Param& p = *info->param;
            double size = 0.5;
            if (info->kind == Kind::number) {
                const double span = std::max(1.0, double(int64_t(p.hi) - p.lo));
                size = std::min(1.0, std::abs(double(int64_t(to) - from)) / span);
            }
            const std::string shown = info->kind == Kind::number && p.t == "num"
                                          ? difference_text(p, from, to)
                                          : params::display_text(p, from) + " \u2192 " + params::display_text(p, to);
            changes.push_back({at.area->id, p.n, p.o, size, p.n + " " + shown});
        }
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& x, const Change& y) { return x.size > y.size; });
    if (changes.size() > n) changes.resize(n);
    return changes;
}

std::vector<params::ProgramImage> breed(const params::ParamMap& map, const std::vector<params::ProgramImage>& parents,
                                        const Scope& scope, const Locks& locks, Amount amount, uint64_t seed,
                                        size_t count) {
    if (parents.empty()) return {};
    const params::ProgramImage& first = parents.front();
    const Plan plan = make_plan(map, first, scope, locks);
    const Strength strength = strength_of(amount);
    // For each area of the plan, the parents whose effect slots mean what the first's do.
    std::vector<std::vector<bool>> fits(plan.areas.size());
    for (size_t a = 0; a < plan.areas.size(); ++a)
        for (const auto& parent : parents) fits[a].push_back(slots_fit(map, parent, plan.areas[a]));
    struct Card {
        uint64_t parent = 0;
        bool mixed = false;  // each parameter from a parent of its own
    };
    std::vector<Card> cards;
    std::vector<Reader> givers;
    std::vector<params::ProgramImage> out;
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        Rng rng(seed, k);
        params::ProgramImage child = first;
        for (size_t a = 0; a < plan.areas.size(); ++a) {
            const AreaPlan& at = plan.areas[a];
            Writer area(child, at);
            givers.clear();
            for (const auto& parent : parents) givers.emplace_back(parent, at);
            cards.resize(at.card_count);
            for (auto& card : cards) {
                card.parent = rng.below(parents.size());
                card.mixed = rng.chance(500);
            }
            for (const Info* target : at.targets) {
                const Info& info = *target;
                const Card& card = cards[info.card];
                const uint64_t parent = card.mixed ? rng.below(parents.size()) : card.parent;
                if (!info.slot || fits[a][parent])
                    area.change(info, [&](int32_t from) {
                        int32_t given = 0;
                        return givers[parent].get(info, given) && is_valid(info, given) ? given : from;
                    });
            }
            mutate_some(area, at, strength, rng);
        }
        out.push_back(std::move(child));
    }
    return out;
}

params::ProgramImage morph(const params::ParamMap& map, const params::ProgramImage& a, const params::ProgramImage& b,
                           double t, const Scope& scope, const Locks& locks) {
    const Plan plan = make_plan(map, a, scope, locks);
    const double way = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    params::ProgramImage out = a;
    for (const auto& at : plan.areas) {
        // Where the effect's Type differs in b, its slots stay a's.
        const bool same_layout = slots_fit(map, b, at);
        const Reader end(b, at);
        Writer area(out, at);
        for (const Info* info : at.targets) {
            if (info->slot && !same_layout) continue;
            int32_t to = 0;
            if (!end.get(*info, to) || !is_valid(*info, to)) continue;
            area.change(*info, [&](int32_t from) {
                if (info->kind != Kind::number) return way >= 0.5 ? to : from;
                const auto between = std::llround(double(from) + (double(to) - double(from)) * way);
                return between == from ? from : snap(*info, between);
            });
        }
    }
    return out;
}

params::ProgramImage randomize(const params::ParamMap& map, const params::ProgramImage& base, const Scope& scope,
                               const Locks& locks, double amount, uint64_t seed) {
    const Plan plan = make_plan(map, base, scope, locks);
    const double reach = std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0);
    const auto per_mille = unsigned(std::lround(reach * 1000.0));
    const Strength strength{16, per_mille, per_mille};
    const EnvelopeRanges ranges = envelope_ranges(map, plan, base);
    const EnvelopeRanges* envelopes = reach < 1.0 ? &ranges : nullptr;
    Rng rng(seed, 0);
    params::ProgramImage out = base;
    for (const auto& at : plan.areas) {
        Writer area(out, at);
        mutate_some(area, at, strength, rng, envelopes);
    }
    return out;
}

}  // namespace model
