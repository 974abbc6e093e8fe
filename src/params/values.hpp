#pragma once
// Reading, writing and showing parameter values held in the program image.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace params {

std::optional<int32_t> read_value(const ProgramImage& image, std::string_view area_id, const Param& param);

// Clamps to lo..hi, stores the bytes, returns all bytes produced (also those past
// the end of a short area). Nothing when the image lacks the area.
std::optional<std::vector<uint8_t>> write_value(ProgramImage& image, std::string_view area_id, const Param& param,
                                                int32_t value);

std::string display_text(const Param& param, std::optional<int32_t> value);

std::string area_name(const ProgramImage& image, const ParamMap& map, std::string_view area_id);

// Returns (offset, bytes written); the caller sends them as one DT1.
std::optional<std::pair<size_t, std::vector<uint8_t>>> write_area_name(ProgramImage& image, const ParamMap& map,
                                                                       std::string_view area_id,
                                                                       std::string_view text);

}  // namespace params
