#include "model/explore.hpp"

#include <algorithm>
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

private:
    uint64_t state_;
};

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
    Role role = Role::piece;
    KitCharacter character = KitCharacter::none;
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
    info.role = role_of(block_key, param, slot);
    info.character = kit_character(block_key, param);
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

// The plan of what a call may change; with `piece`, the piece's parameters
// too (for telling differences, never for changing them).
Plan make_plan(const params::ParamMap& map, const params::ProgramImage& image, const Scope& scope,
               const Locks& locks, bool piece = false) {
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
            if (info.held || (info.role == Role::piece && !piece)) return;
            if (!locks.cards.empty() && locks.holds(area.id, p)) return;
            if (!scope.groups.empty() && !listed(scope.groups, group_of(p))) return;
            if (!scope.names.empty() && !listed(scope.names, p.n)) return;
            here.targets.push_back(&info);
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

int32_t move_number(const Info& info, int tone, int32_t from, unsigned reach, Rng& rng,
                    const EnvelopeRanges* envelopes) {
    const params::Param& p = *info.param;
    const int64_t most = (int64_t(p.hi) - p.lo) * reach / 1000;
    const int32_t start = std::clamp(from, p.lo, p.hi);
    return guarded(info, tone, start, snap(info, start + rng.within(most)), envelopes);
}

// What a parameter that moves becomes: a number within the move's reach, a
// choice another entry; a wave stays.
int32_t mutate(const Info& info, int tone, int32_t from, const Move& move, Rng& rng,
               const EnvelopeRanges* envelopes) {
    switch (info.kind) {
    case Kind::wave: return from;
    case Kind::choice: return another_choice(info, from, rng);
    case Kind::number: break;
    }
    return move_number(info, tone, from, move.reach, rng, envelopes);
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

// Moves each target of the area with the chance `move_for` gives it; true
// when that changed any.
template <class MoveFor>
bool mutate_area(Writer& area, const AreaPlan& at, Rng& rng, MoveFor move_for,
                 const EnvelopeRanges* envelopes = nullptr) {
    bool changed = false;
    for (const Info* info : at.targets) {
        if (info->kind == Kind::wave) continue;
        const Move move = move_for(*info);
        if (move.chance == 0 || (move.chance < 1000 && !rng.chance(move.chance))) continue;
        changed |= area.change(*info, [&](int32_t from) { return mutate(*info, at.tone, from, move, rng, envelopes); });
    }
    return changed;
}

bool is_drum_key(const AreaPlan& at) { return at.area->id.starts_with("dk"); }

// The drum keys of a plan that a variation may touch: those that sound in the
// base (a wave switched on), all of them when none does; and whether they
// move as a kit (the plan holds more than the drums).
struct DrumKeys {
    std::vector<const AreaPlan*> keys;
    bool as_kit = false;
};

DrumKeys drum_keys(const Plan& plan, const params::ProgramImage& base) {
    DrumKeys out;
    std::vector<const AreaPlan*> all;
    for (const auto& at : plan.areas) {
        if (tone_of(at.area->id) != 3) out.as_kit = true;
        if (!is_drum_key(at)) continue;
        all.push_back(&at);
        const Reader key(base, at);
        const auto& infos = plan.blocks.at(at.area->block).infos;
        const bool sounds = std::any_of(infos.begin(), infos.end(), [&](const Info& info) {
            int32_t on = 0;
            return info.param->n == "Wave Switch" && key.get(info, on) && on != 0;
        });
        if (sounds) out.keys.push_back(&at);
    }
    if (out.keys.empty()) out.keys = std::move(all);
    if (out.keys.empty()) out.as_kit = false;
    return out;
}

// `n` of the keys (all when fewer), chosen at random.
std::vector<const AreaPlan*> some_keys(std::vector<const AreaPlan*> keys, size_t n, Rng& rng) {
    n = std::min(n, keys.size());
    for (size_t i = 0; i < n; ++i) std::swap(keys[i], keys[i + size_t(rng.below(keys.size() - i))]);
    keys.resize(n);
    return keys;
}

// The kit's character moves: a few keys' pitch, decay and filter, the kit
// one way for each (three quarters of the move), each key a quarter its own.
bool vary_kit(params::ProgramImage& image, const std::vector<const AreaPlan*>& keys, const KitMove& move, Rng& rng) {
    const int64_t way[3] = {rng.within(1000), rng.within(1000), rng.within(1000)};
    bool changed = false;
    for (const AreaPlan* key : some_keys(keys, move.keys, rng)) {
        Writer area(image, *key);
        for (const Info* info : key->targets) {
            if (info->character == KitCharacter::none || info->kind != Kind::number) continue;
            const params::Param& p = *info->param;
            const auto c = size_t(info->character) - 1;
            const int64_t span = int64_t(p.hi) - p.lo;
            const int64_t most = info->character == KitCharacter::pitch  ? move.semitones
                                 : info->character == KitCharacter::decay ? span * move.decay / 1000
                                                                          : span * move.filter / 1000;
            // Rounded half away from zero: +-most at the ends.
            const int64_t scaled = (3 * way[c] + rng.within(1000)) * most;
            const int64_t by = (scaled + (scaled < 0 ? -2000 : 2000)) / 4000;
            changed |= area.change(*info, [&](int32_t from) {
                return by == 0 ? from : guarded(*info, key->tone, from, snap(*info, int64_t(from) + by), nullptr);
            });
        }
    }
    return changed;
}

// One mutation of the plan's areas at `amount`, as `vary` describes it; true
// when that changed anything.
bool mutate_plan(params::ProgramImage& image, const Plan& plan, const DrumKeys& drums, Amount amount, Rng& rng) {
    const KitWeights kit = kit_of(amount);
    const auto by_role = [amount](const Info& info) { return move_of(info.role, amount); };
    std::vector<const AreaPlan*> touched;
    if (!drums.as_kit) touched = some_keys(drums.keys, kit.in_drums.keys, rng);
    bool changed = false;
    for (const auto& at : plan.areas) {
        if (is_drum_key(at) && std::find(touched.begin(), touched.end(), &at) == touched.end()) continue;
        Writer area(image, at);
        changed |= mutate_area(area, at, rng, by_role);
    }
    if (drums.as_kit) changed |= vary_kit(image, drums.keys, kit.in_program, rng);
    return changed;
}

// Changes one parameter of the plan, chosen at random among those the amount
// moves (those wild would when there are none).
void force_change(const Plan& plan, params::ProgramImage& image, Amount amount, Rng& rng) {
    for (const Amount as : {amount, Amount::wild}) {
        std::vector<std::pair<const AreaPlan*, const Info*>> candidates;
        for (const auto& at : plan.areas)
            for (const Info* info : at.targets)
                if (info->kind != Kind::wave && move_of(info->role, as).chance > 0) candidates.emplace_back(&at, info);
        while (!candidates.empty()) {
            const size_t i = rng.below(candidates.size());
            const auto [at, info] = candidates[i];
            const Move move = move_of(info->role, as);
            const bool changed = Writer(image, *at).change(*info, [&, at = at, info = info](int32_t from) {
                const int32_t to = mutate(*info, at->tone, from, move, rng, nullptr);
                return to != from ? to : step(*info, at->tone, from, rng);
            });
            if (changed) return;
            candidates[i] = candidates.back();
            candidates.pop_back();
        }
    }
}

// Whose an area is, in two letters: a part's tone, part and zone settings,
// the effects (the vocal effect among them), or the program's own.
std::string part_tag(std::string_view id) {
    static constexpr const char* parts[] = {"D1", "D2", "AN", "DR"};
    if (const int tone = tone_of(id); tone >= 0) return parts[tone];
    if ((id.starts_with("part") || id.starts_with("zone")) && id.size() == 5 && id[4] >= '0' && id[4] <= '3')
        return parts[id[4] - '0'];
    if (id == "efx1" || id == "efx2" || id == "delay" || id == "reverb" || id == "vocal") return "FX";
    return "PR";
}

// Where in its part a change is: "Partial 2", "Key 41", "Part", "Zone",
// "Effect 1", "Delay", "Vocal", "Arpeggio"; "" for a tone's or the program's
// common settings.
std::string place_of(const params::Area& area) {
    const std::string_view id = area.id;
    if (id.starts_with("part")) return "Part";
    if (id.starts_with("zone")) return "Zone";
    if (id.starts_with("dk")) return "Key " + std::to_string(36 + std::stoi(std::string(id.substr(2))));
    if (id.size() == 4 && id[0] == 'd' && id[2] == 'p') return "Partial " + std::to_string(id[3] - '0' + 1);
    if (tone_of(id) >= 0 || id == "prog") return "";
    if (id == "vocal") return "Vocal";
    return area.label;
}

// The place, the card (without what the unit's manual adds in brackets, and
// when it says more than the place and the name) and the name: "Partial 2
// Filter Cutoff", "Key 41 Wave 1 Coarse Tune" (a card's first word is not
// said twice), "Partial 1 Level Aftertouch Sens".
std::string what_of(const params::Area& area, const params::Param& param) {
    std::string what = place_of(area);
    std::string card(group_of(param));
    card = card.substr(0, card.find(" ("));
    std::string_view name = param.n;
    const std::string first = card.substr(0, card.find(' '));
    if (name.starts_with(first + " ")) name.remove_prefix(first.size() + 1);
    else if (has(name, first)) card.clear();
    if (!card.empty() && card != what && card != "Part" && card != "Partial" && card != "Name")
        what += (what.empty() ? "" : " ") + card;
    else name = param.n;
    return what + (what.empty() ? "" : " ") + std::string(name);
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
    const DrumKeys drums = drum_keys(plan, base);
    std::vector<params::ProgramImage> out;
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        Rng rng(seed, k);
        params::ProgramImage image = base;
        const bool changed = mutate_plan(image, plan, drums, amount, rng);
        if (!changed && amount != Amount::none) force_change(plan, image, amount, rng);
        out.push_back(std::move(image));
    }
    return out;
}

std::vector<Change> biggest_changes(const params::ParamMap& map, const params::ProgramImage& base,
                                    const params::ProgramImage& variant, size_t n) {
    const Plan plan = make_plan(map, base, whole_program(), Locks{}, true);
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
            Change change{at.area->id, p.n, p.o, size, part_tag(at.area->id), place_of(*at.area), what_of(*at.area, p),
                          params::display_text(p, from) + " \u2192 " + params::display_text(p, to), ""};
            change.label = change.part + " " + change.what + " " + change.values;
            changes.push_back(std::move(change));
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
    const DrumKeys drums = drum_keys(plan, first);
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
        }
        mutate_plan(child, plan, drums, amount, rng);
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
    const auto within_amount = [per_mille](const Info& info) {
        return info.kind == Kind::choice ? Move{per_mille, 0} : Move{1000, per_mille};
    };
    const EnvelopeRanges ranges = envelope_ranges(map, plan, base);
    const EnvelopeRanges* envelopes = reach < 1.0 ? &ranges : nullptr;
    Rng rng(seed, 0);
    params::ProgramImage out = base;
    for (const auto& at : plan.areas) {
        Writer area(out, at);
        mutate_area(area, at, rng, within_amount, envelopes);
    }
    return out;
}

}  // namespace model
