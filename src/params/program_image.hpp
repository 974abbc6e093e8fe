#pragma once
// The editor's copy of the unit's memory: area id -> that area's bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "params/param_map.hpp"

namespace params {

struct ProgramImage {
    std::unordered_map<std::string, std::vector<uint8_t>> areas;

    const std::vector<uint8_t>* get(std::string_view id) const;
    std::vector<uint8_t>* get(std::string_view id);
    bool operator==(const ProgramImage&) const = default;
};

// Files the data into the first area (in map order) whose address range holds
// `linear`; creates the area zero-filled when new; drops bytes past its end.
// Returns the area's id, or nothing when no area holds the address.
std::optional<std::string> merge(ProgramImage& image, const ParamMap& map, uint32_t linear,
                                 std::span<const uint8_t> data);

// Copy of the image's program areas (all but "setup" and "sys").
ProgramImage program_snapshot(const ProgramImage& image, const ParamMap& map);

// The expected areas that the image lacks or holds with other bytes, in map order.
// Only areas of the map count: merges never file anything under another id.
std::vector<const Area*> differing_areas(const ProgramImage& image, const ParamMap& map,
                                        const ProgramImage& expected);
// Their labels.
std::vector<std::string> compare(const ProgramImage& image, const ParamMap& map, const ProgramImage& expected);

}  // namespace params
