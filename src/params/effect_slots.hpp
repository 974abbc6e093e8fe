#pragma once
// Generic 4-nibble effect slots turned into ordinary parameters.
#include <optional>
#include <string_view>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace params {

// Slot i of an effect as a Param; without a description it is a raw slot "P{i+1}".
Param slot_param(const ParamMap& map, std::string_view effect_key, size_t index, const Slot* slot);

// The slot list that applies to the effect now: its "all" list, or the list of
// its current Type value; nothing when there is none.
const std::vector<Slot>* slot_list(const ParamMap& map, const ProgramImage& image, std::string_view effect_key);

}  // namespace params
