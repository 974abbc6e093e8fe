#include "params/syx_file.hpp"

#include <cctype>

#include "params/values.hpp"
#include "util/files.hpp"

namespace params {

namespace {
// Program Common's "Vocal Effect" byte: sent again after a whole file so the
// unit applies the vocal effect selection last.
constexpr uint32_t vocal_effect_offset = 22;
// Program Common, 18 00 00 00.
constexpr uint32_t program_common_address = 0x18u << 21;
}  // namespace

std::string default_file_name(const ProgramImage& image, const ParamMap& map) {
    std::string name = area_name(image, map, "prog");
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!name.empty() && is_space(name.front())) name.erase(name.begin());
    while (!name.empty() && is_space(name.back())) name.pop_back();
    if (name.empty()) return "jdxi-program.syx";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '-';
    return name + ".syx";
}

Bytes syx_bytes(const ProgramImage& image, const ParamMap& map) {
    Bytes out;
    for (const auto& area : map.areas) {
        if (!is_program_area(area)) continue;
        if (const auto* bytes = image.get(area.id)) {
            Bytes m = data_set(area.address.linear(), *bytes);
            out.insert(out.end(), m.begin(), m.end());
        }
    }
    return out;
}

std::vector<Bytes> cut_segments(std::span<const uint8_t> bytes) {
    std::vector<Bytes> segments;
    std::optional<size_t> open;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0xF0) {
            open = i;
        } else if (bytes[i] == 0xF7 && open) {
            segments.emplace_back(bytes.begin() + std::ptrdiff_t(*open), bytes.begin() + std::ptrdiff_t(i) + 1);
            open.reset();
        }
    }
    return segments;
}

Status save_syx(const ProgramImage& image, const ParamMap& map, const std::filesystem::path& path) {
    // An empty file would replace whatever the user had there.
    const Bytes bytes = syx_bytes(image, map);
    if (bytes.empty()) return {StatusKind::error, nothing_to_save_text};
    if (auto error = util::write_file_atomic(path, bytes))
        return {StatusKind::error, "Could not save: " + *error};
    return {StatusKind::success, "Saved " + path.string()};
}

namespace {
// Whether one of the messages writes the vocal effect byte itself: a DT1 that
// starts inside Program Common at or before the byte and reaches it. (A message
// starting elsewhere is not merged into Program Common, whatever it spans.)
bool carries_vocal_effect(const std::vector<Bytes>& messages) {
    const uint32_t target = program_common_address + vocal_effect_offset;
    for (const auto& m : messages) {
        auto set = parse_data_set(m);
        if (set && set->address >= program_common_address && set->address <= target &&
            target - set->address < set->data.size())
            return true;
    }
    return false;
}
}  // namespace

std::vector<Bytes> messages_after_load(const std::vector<Bytes>& kept, const ProgramImage& image) {
    std::vector<Bytes> out = kept;
    const auto* prog = image.get("prog");
    if (prog && prog->size() > vocal_effect_offset && carries_vocal_effect(kept)) {
        uint8_t byte = (*prog)[vocal_effect_offset];
        out.push_back(data_set(program_common_address + vocal_effect_offset, std::span(&byte, 1)));
    }
    return out;
}

SyxLoad load_syx(ProgramImage& image, const ParamMap& map, const std::filesystem::path& path, bool connected) {
    SyxLoad result;
    auto file = util::read_file(path);
    if (!file.bytes) {
        result.status = {StatusKind::error, "Could not read: " + file.error};
        return result;
    }
    std::vector<Bytes> kept;
    std::vector<DataSet> sets;
    for (auto& segment : cut_segments(*file.bytes)) {
        if (auto set = parse_data_set(segment)) {
            sets.push_back(std::move(*set));
            kept.push_back(std::move(segment));
        }
    }
    if (kept.empty()) {
        result.status = {StatusKind::error, "That file has no JD-Xi data in it."};
        return result;
    }
    for (const auto& set : sets) merge(image, map, set.address, set.data);
    result.merged = true;
    if (connected) {
        result.send = messages_after_load(kept, image);
        result.expected = program_snapshot(image, map);
    } else {
        result.status = {StatusKind::success, "Loaded " + std::to_string(kept.size()) +
                                                  " blocks (not connected, so nothing was sent)."};
    }
    return result;
}

}  // namespace params
