/*
 * Saves the program areas of an image as a file of DT1 messages, and loads such files back.
 * Loading cuts the bytes into F0 to F7 segments, keeps the data sets that lie inside a program
 * area, merges them into the image and reports what was left out or lacking. When connected, it
 * also prepares the messages to send and a snapshot of the state expected afterwards. The merge
 * must come before both of these, as they read the image.
 */
#include "params/syx_file.hpp"

#include <algorithm>
#include <cctype>

#include "params/values.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace params {

namespace {
// Program Common's "Vocal Effect" byte: sent again after a whole file so the
// unit applies the vocal effect selection last.
constexpr uint32_t vocal_effect_offset = 22;
// Program Common, 18 00 00 00.
constexpr uint32_t program_common_address = 0x18u << 21;
}  // namespace

// Trims the name first so that padding does not turn into hyphens: " My Pad 1 " becomes
// "My-Pad-1.syx". A name that is empty or blank gets the fixed file name instead.
std::string default_file_name(const ProgramImage& image, const ParamMap& map) {
    std::string name = area_name(image, map, "prog");
    // The cast is needed because the character tests are undefined for negative char values.
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!name.empty() && is_space(name.front())) name.erase(name.begin());
    while (!name.empty() && is_space(name.back())) name.pop_back();
    if (name.empty()) return "jdxi-program.syx";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '-';
    return name + ".syx";
}

// Writes one message for each program area that the image holds, in map order. Areas the image
// lacks are skipped, so an image without program areas gives an empty result.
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

namespace {
// The F0 ... F7 segments of a byte stream, and the messages that never ended.
struct Scan {
    std::vector<Bytes> segments;
    size_t interrupted = 0;  // cut off by the next F0
    bool open_at_end = false;
};

// An F0 inside an open message abandons that message and starts a new one; bytes outside messages,
// including a lone F7, are ignored. F0 01 F0 02 F7 gives one interrupted message and the segment
// F0 02 F7.
Scan scan_segments(std::span<const uint8_t> bytes) {
    Scan scan;
    std::optional<size_t> open;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0xF0) {
            if (open) ++scan.interrupted;
            open = i;
        } else if (bytes[i] == 0xF7 && open) {
            scan.segments.emplace_back(bytes.begin() + std::ptrdiff_t(*open), bytes.begin() + std::ptrdiff_t(i) + 1);
            open.reset();
        }
    }
    scan.open_at_end = open.has_value();
    return scan;
}

// Whether `size` bytes from `linear` lie inside one program area: the first
// area holding the address, as merge files it.
bool inside_program(const ParamMap& map, uint32_t linear, size_t size) {
    // area_at checks just the start, so the end is tested as well: 5 bytes at offset 20 of a
    // 24-byte area are refused, while merge alone would shorten them.
    const Area* area = area_at(map, linear);
    return area && is_program_area(*area) && linear - area->address.linear() + size <= area->size;
}

std::string count_text(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

std::vector<Bytes> cut_segments(std::span<const uint8_t> bytes) { return scan_segments(bytes).segments; }

// Sorts the segments into kept and counted ones without touching an image. The sets and messages
// stay parallel: entry i of each describes the same data.
ProgramData program_data(std::span<const uint8_t> bytes, const ParamMap& map) {
    ProgramData data;
    Scan scan = scan_segments(bytes);
    data.not_data_sets = scan.interrupted;
    data.cut_at_end = scan.open_at_end;
    for (const auto& segment : scan.segments) {
        auto set = parse_data_set(segment);
        // A valid data set without data bytes has nothing to merge, so it is counted with the
        // unusable messages.
        if (!set || set->data.empty()) {
            ++data.not_data_sets;
        } else if (!inside_program(map, set->address, set->data.size())) {
            ++data.outside_program;
        } else {
            // Built anew from the parsed set, so real-time bytes that were inside the segment are
            // not sent on. This must precede the next line, which moves the set away.
            data.messages.push_back(data_set(set->address, set->data));
            data.sets.push_back(std::move(*set));
        }
    }
    return data;
}

std::string left_out_text(const ProgramData& data) {
    std::vector<std::string> parts;
    if (data.outside_program)
        parts.push_back(count_text(data.outside_program, "block outside the program", "blocks outside the program"));
    if (data.not_data_sets)
        parts.push_back(count_text(data.not_data_sets, "message that is not valid JD-Xi data",
                                   "messages that are not valid JD-Xi data"));
    if (data.cut_at_end) parts.push_back("a message cut off at the end");
    if (parts.empty()) return "";
    std::string text = "(";
    for (size_t i = 0; i < parts.size(); ++i) {
        // Three parts read "a, b and c", two read "a and b".
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text + (data.left_out() == 1 ? " was" : " were") + " left out)";
}

// Marks each byte of an area that some set writes, so several partial sets can cover an area
// together, and overlapping ones do no harm. An area lacks data as soon as one of its bytes stays
// unmarked.
std::vector<std::string> lacking_areas(const std::vector<DataSet>& sets, const ParamMap& map) {
    std::vector<std::string> lacking;
    for (const auto& area : map.areas) {
        if (!is_program_area(area)) continue;
        std::vector<bool> carried(area.size, false);
        const uint32_t start = area.address.linear();
        for (const auto& set : sets) {
            // As merge files a set: into the first area holding its start.
            if (area_at(map, set.address) != &area) continue;
            for (size_t i = 0; i < set.data.size() && set.address - start + i < area.size; ++i)
                carried[set.address - start + i] = true;
        }
        if (std::ranges::find(carried, false) != carried.end()) lacking.push_back(area.label);
    }
    return lacking;
}

// Up to four areas are listed by label; from five on, the text gives a count against the number of
// program areas, which is 64 for a map with the usual 66 areas.
std::string lacking_text(const std::vector<std::string>& lacking, const ParamMap& map) {
    if (lacking.empty()) return "";
    constexpr size_t named = 4;
    if (lacking.size() <= named) {
        return "(not in the file: " + util::join(lacking, ", ") + ")";
    }
    const auto program_areas = std::ranges::count_if(map.areas, [](const Area& a) { return is_program_area(a); });
    return "(" + std::to_string(lacking.size()) + " of the " + std::to_string(program_areas) +
           " program blocks are not in the file)";
}

Status save_syx(const ProgramImage& image, const ParamMap& map, const std::filesystem::path& path) {
    // An empty file would replace whatever the user had there.
    const Bytes bytes = syx_bytes(image, map);
    if (bytes.empty()) return {StatusKind::error, nothing_to_save_text};
    // The helper returns an error text on failure and nothing on success, so a set value means the
    // save failed.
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
        // The order of the tests matters: the address must be at or before the target before it is
        // subtracted. A message at offset 20 with 3 bytes reaches offset 22, since 2 < 3; with 2
        // bytes it does not.
        if (set && set->address >= program_common_address && set->address <= target &&
            target - set->address < set->data.size())
            return true;
    }
    return false;
}
}  // namespace

// Expects an image into which the kept messages have already been merged, so that the repeated
// byte has the value the last of them left. Nothing is added when the messages never write that
// byte, since the file then made no vocal effect selection.
std::vector<Bytes> messages_after_load(const std::vector<Bytes>& kept, const ProgramImage& image) {
    std::vector<Bytes> out = kept;
    const auto* prog = image.get("prog");
    if (prog && prog->size() > vocal_effect_offset && carries_vocal_effect(kept)) {
        uint8_t byte = (*prog)[vocal_effect_offset];
        // Addresses the single byte at 18 00 00 16, as 22 is 16 in hexadecimal.
        out.push_back(data_set(program_common_address + vocal_effect_offset, std::span(&byte, 1)));
    }
    return out;
}

// The image changes only after the file was read and yielded at least one usable set, so both
// error returns leave it as it was. Once merged is true, the outcome depends on connected: either
// send and expected are filled, or the status text is.
SyxLoad load_syx(ProgramImage& image, const ParamMap& map, const std::filesystem::path& path, bool connected) {
    SyxLoad result;
    // A device, a pipe or a huge file is refused before it is read.
    auto file = util::read_regular_file(path, largest_program_file);
    if (!file.bytes) {
        result.status = {StatusKind::error, "Could not read: " + file.error};
        return result;
    }
    ProgramData data = program_data(*file.bytes, map);
    result.left_out = left_out_text(data);
    if (data.sets.empty()) {
        // Tells a file without any usable data set from one whose data sets lie outside the
        // program.
        result.status = {StatusKind::error, data.outside_program == 0 ? "That file has no JD-Xi data in it."
                                                                      : "That file has no JD-Xi program data in it."};
        return result;
    }
    // Merged in file order, so where two sets overlap the later one wins, as it does when the
    // messages are sent in the same order.
    for (const auto& set : data.sets) merge(image, map, set.address, set.data);
    result.merged = true;
    result.lacking = lacking_text(lacking_areas(data.sets, map), map);
    result.sets = data.sets;
    if (connected) {
        result.send = messages_after_load(data.messages, image);
        // The snapshot covers the program areas the image holds, including bytes that were there
        // before and that the file did not carry.
        result.expected = program_snapshot(image, map);
    } else {
        std::string text = "Loaded " + std::to_string(data.sets.size()) + " blocks (not connected, so nothing was sent).";
        if (!result.left_out.empty()) text += " " + result.left_out;
        if (!result.lacking.empty()) text += " " + result.lacking;
        result.status = {StatusKind::success, std::move(text)};
    }
    return result;
}

}  // namespace params
