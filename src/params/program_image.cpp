/*
 * Keeps area bytes up to date from incoming data and compares them with an expected state. merge
 * finds the area through the map and overwrites the bytes it is given, so an area can be filled by
 * several partial messages. The snapshot and the comparison walk the map's areas, which gives
 * their results a stable order that the unordered image lacks.
 */
#include "params/program_image.hpp"

namespace params {

const std::vector<uint8_t>* ProgramImage::get(std::string_view id) const {
    auto it = areas.find(std::string(id));
    return it == areas.end() ? nullptr : &it->second;
}

std::vector<uint8_t>* ProgramImage::get(std::string_view id) {
    auto it = areas.find(std::string(id));
    return it == areas.end() ? nullptr : &it->second;
}

std::optional<std::string> merge(ProgramImage& image, const ParamMap& map, uint32_t linear,
                                 std::span<const uint8_t> data) {
    const Area* area = area_at(map, linear);
    if (!area) return std::nullopt;
    // An existing area keeps its bytes; a new one starts as zeros at full size, even when data is
    // empty.
    auto [it, created] = image.areas.try_emplace(area->id, area->size, uint8_t(0));
    auto& bytes = it->second;
    const size_t offset = linear - area->address.linear();
    // With offset 20 in a 24-byte area, the first four data bytes are stored and the rest dropped,
    // never spilling into the next area.
    for (size_t i = 0; i < data.size() && offset + i < bytes.size(); ++i) bytes[offset + i] = data[i];
    return area->id;
}

ProgramImage program_snapshot(const ProgramImage& image, const ParamMap& map) {
    ProgramImage copy;
    for (const auto& area : map.areas) {
        if (!is_program_area(area)) continue;
        if (const auto* bytes = image.get(area.id)) copy.areas.emplace(area.id, *bytes);
    }
    return copy;
}

std::vector<const Area*> differing_areas(const ProgramImage& image, const ParamMap& map,
                                        const ProgramImage& expected) {
    std::vector<const Area*> areas;
    for (const auto& area : map.areas) {
        const auto* want = expected.get(area.id);
        if (!want) continue;
        const auto* have = image.get(area.id);
        // Vector comparison includes the length. The pointers collected refer to the map's areas.
        if (!have || *have != *want) areas.push_back(&area);
    }
    return areas;
}

std::vector<std::string> compare(const ProgramImage& image, const ParamMap& map, const ProgramImage& expected) {
    std::vector<std::string> labels;
    for (const Area* area : differing_areas(image, map, expected)) labels.push_back(area->label);
    return labels;
}

}  // namespace params
