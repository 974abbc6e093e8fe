/*
 * Reads program files into program images, hashes those images, derives file names from program
 * names and replaces the name inside a file's bytes. Reading runs from path to bytes to data sets
 * to one merged image, and a failure on the way comes back as words in place of the image.
 * Changing a name works on the raw bytes instead, so whatever the image does not hold survives.
 */
#include "library/program_file.hpp"

#include <algorithm>
#include <array>

#include "library/digest.hpp"
#include "library/library.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "util/files.hpp"

namespace library {

namespace {
constexpr const char* program_area = "prog";
}  // namespace

ProgramFile read_program_file(const params::ParamMap& map, const std::filesystem::path& path) {
    auto file = util::read_regular_file(path, params::largest_program_file);
    if (!file.bytes) return {std::nullopt, "could not be read (" + file.error + ")"};
    return program_from_bytes(*file.bytes, map);
}

ProgramFile program_from_bytes(std::span<const uint8_t> bytes, const params::ParamMap& map) {
    const params::ProgramData data = params::program_data(bytes, map);
    // No program data at all ends here; outside_program only chooses which of the two reasons is
    // given.
    if (data.sets.empty()) {
        return {std::nullopt, data.outside_program == 0 ? "not a JD-Xi program (no JD-Xi data in it)"
                                                        : "not a JD-Xi program (no program data in it)"};
    }
    params::ProgramImage image;
    for (const auto& set : data.sets) params::merge(image, map, set.address, set.data);
    // Having some data sets is not enough: without the block under program_area there is no name
    // to show or change, so the file is refused.
    if (!image.get(program_area)) {
        return {std::nullopt,
                "not a JD-Xi program (no " + params::area_by_id(map, program_area).label + " block in it)"};
    }
    return {std::move(image), {}};
}

std::string program_hash(const params::ProgramImage& image, const params::ParamMap& map) {
    // The image written out afresh is hashed, not the file, so two files laid out differently that
    // merge to the same image get the same hash.
    return sha256_hex(params::syx_bytes(image, map));
}

std::string cleaned_file_stem(std::string_view name) {
    constexpr size_t longest = 64;
    std::string stem;
    for (char c : name) {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up, which would then
        // pass for control characters and break UTF-8 names. "A/B: C" becomes "A_B_ C".
        const auto byte = static_cast<unsigned char>(c);
        const bool refused = byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        stem.push_back(refused ? '_' : c);
    }
    if (stem.size() > longest) {
        // stem[cut] is the first byte dropped. A two-byte character at bytes 63 and 64 makes
        // stem[64] a continuation byte, so cut moves to 63 and the whole character goes.
        size_t cut = longest;
        // Not inside a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        // Cutting comes before the trimming below, since the cut can leave a space or a dot at the
        // new end.
        stem.resize(cut);
    }
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
    return stem;
}

std::string safe_file_stem(std::string_view name) {
    std::string stem = cleaned_file_stem(name);
    // A leading dot hides the file (and the library passes over hidden files).
    if (!stem.empty() && stem.front() == '.') stem.front() = '_';
    if (stem.empty()) return "Untitled";
    // Names Windows keeps for devices, whatever the extension.
    static constexpr std::array<std::string_view, 22> devices = {
        "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    std::string lower = stem;
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    // The whole stem is compared in lower case but keeps its own case: "CON" becomes "CON_".
    if (std::ranges::find(devices, lower) != devices.end()) stem += "_";
    return stem;
}

std::vector<uint8_t> with_program_name(std::span<const uint8_t> file, params::ProgramImage image,
                                       const params::ParamMap& map, std::string_view name) {
    const auto written = params::write_area_name(image, map, program_area, name);
    // When the name cannot be written, the caller gets the bytes back unchanged, with no other
    // sign of it.
    if (!written) return {file.begin(), file.end()};
    const auto& [offset, name_bytes] = *written;
    // The name fills the linear addresses from first up to, but not including, end.
    const uint32_t first = params::area_by_id(map, program_area).address.linear() + uint32_t(offset);
    const uint32_t end = first + uint32_t(name_bytes.size());

    std::vector<uint8_t> result;
    result.reserve(file.size() + 32);
    bool carried = false;
    size_t copied = 0;  // bytes of the file already in `result`
    size_t open = 0;
    bool in_message = false;
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] == 0xF0) {
            open = i;
            in_message = true;
        } else if (file[i] == 0xF7 && in_message) {
            in_message = false;
            const auto message = file.subspan(open, i + 1 - open);
            auto set = params::parse_data_set(message);
            // Messages that do not parse or do not touch the name are left uncopied for now;
            // `copied` stays behind them, so the next insert takes them over byte for byte.
            if (!set || set->address >= end || set->address + set->data.size() <= first) continue;
            // Only the overlap is replaced. With first 10, end 22 and a set of 10 bytes at 16, a
            // runs from 16 to 21 and name_bytes[6] to [11] go into data[0] to [5].
            for (uint32_t a = std::max(first, set->address); a < std::min<uint32_t>(end, set->address + uint32_t(set->data.size())); ++a)
                set->data[a - set->address] = name_bytes[a - first];
            result.insert(result.end(), file.begin() + std::ptrdiff_t(copied), file.begin() + std::ptrdiff_t(open));
            const auto rebuilt = params::data_set(set->address, set->data);
            result.insert(result.end(), rebuilt.begin(), rebuilt.end());
            copied = i + 1;
            carried = true;
        }
    }
    result.insert(result.end(), file.begin() + std::ptrdiff_t(copied), file.end());
    if (!carried) {
        const auto added = params::data_set(first, name_bytes);
        result.insert(result.end(), added.begin(), added.end());
    }
    return result;
}

}  // namespace library
