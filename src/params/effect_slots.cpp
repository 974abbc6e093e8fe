/*
 * Turns the generic slots of an effect block into ordinary parameters, and finds which slot
 * descriptions apply at the moment. slot_list picks the descriptions from the map, reading the
 * effect's current Type from the image where the choice depends on it. slot_param then combines
 * one description, or none, with the block's slot range. The list belongs to the map, so the map
 * must outlive the pointer.
 */
#include "params/effect_slots.hpp"

#include "params/values.hpp"
#include "util/fatal.hpp"

namespace params {

namespace {
// A slot's raw 16-bit value is its shown value plus this.
constexpr int32_t slot_bias = 32768;
}  // namespace

// Slots lie 4 nibbles apart, so index 2 starts 8 bytes after the range's first. A described slot
// running from 0 to 127 gets raw limits 32768 to 32895, while dlo and dhi keep the shown numbers.
Param slot_param(const ParamMap& map, std::string_view effect_key, size_t index, const Slot* slot) {
    auto range = map.slots.find(std::string(effect_key));
    if (range == map.slots.end()) util::fatal("no entry found for key");
    Param p;
    p.o = range->second.first + 4 * index;
    p.nib = 4;
    if (slot) {
        p.n = slot->n;
        p.t = slot->ch.empty() ? "num" : "ch";
        p.lo = slot->lo + slot_bias;
        p.hi = slot->hi + slot_bias;
        p.dlo = double(slot->lo);
        p.dhi = double(slot->hi);
        p.ch = slot->ch;
        p.u = slot->u;
        p.guess = slot->guess;
    } else {
        p.n = "P" + std::to_string(index + 1);
        p.t = "num";
        p.lo = slot_bias - 20000;
        p.hi = slot_bias + 20000;
        p.dlo = -20000.0;
        p.dhi = 20000.0;
    }
    return p;
}

const std::vector<Slot>* slot_list(const ParamMap& map, const ProgramImage& image, std::string_view effect_key) {
    auto effect = map.fx.find(std::string(effect_key));
    if (effect == map.fx.end()) return nullptr;
    const auto& types = effect->second;
    if (auto all = types.find("all"); all != types.end()) return &all->second;
    // find_param stops the program when the map has no block under this key; a block that merely
    // lacks Type gives no list.
    const Param* type = find_param(map, effect_key, "Type");
    if (!type) return nullptr;
    // The effect blocks have one area each, under the block's own key as id.
    const Area* area = nullptr;
    for (const auto& a : map.areas)
        if (a.block == effect_key) {
            area = &a;
            break;
        }
    if (!area) return nullptr;
    auto value = read_value(image, area->id, *type);
    if (!value) return nullptr;
    // The type keys are decimal text, so a Type value of 3 looks up "3".
    auto list = types.find(std::to_string(*value));
    return list == types.end() ? nullptr : &list->second;
}

}  // namespace params
