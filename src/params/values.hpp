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

// A note number's name: "C4" for 60, sharps as "#", "C-1" for 0.
std::string note_name(int32_t note);
// The note number a name stands for: a letter A-G in either case, then "#" or
// "b" (flat) or nothing, then the octave -1 to 9 as note_name writes it ("Eb2"
// is 39, "B#3" is 60, "G#9" is 128); nothing for any other text.
std::optional<int32_t> note_number(std::string_view name);

// A program's and a tone's name: this many characters on the unit.
inline constexpr size_t name_chars = 12;

std::string area_name(const ProgramImage& image, const ParamMap& map, std::string_view area_id);

// Returns (offset, bytes written); the caller sends them as one DT1.
std::optional<std::pair<size_t, std::vector<uint8_t>>> write_area_name(ProgramImage& image, const ParamMap& map,
                                                                       std::string_view area_id,
                                                                       std::string_view text);

}  // namespace params
