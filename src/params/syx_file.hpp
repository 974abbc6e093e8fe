#pragma once
// .syx files: concatenated DT1 messages, one per program area.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"
#include "params/sysex.hpp"

namespace params {

enum class StatusKind { plain, success, error };

struct Status {
    StatusKind kind = StatusKind::plain;
    std::string text;
    bool operator==(const Status&) const = default;
};

// Program name with every character that is not alphanumeric or "-" turned into
// "-", or "jdxi-program"; then ".syx".
std::string default_file_name(const ProgramImage& image, const ParamMap& map);

// One DT1 per program area present in the image, in map order.
Bytes syx_bytes(const ProgramImage& image, const ParamMap& map);

// Complete F0 ... F7 segments; stray bytes and an unfinished last segment are dropped.
std::vector<Bytes> cut_segments(std::span<const uint8_t> bytes);

inline constexpr const char* nothing_to_save_text = "Nothing to save: read the JD-Xi or load a .syx file first.";

// Writes the file (atomically). "Saved {path}" or "Could not save: {error}".
// An image without program areas writes nothing: `nothing_to_save_text`.
Status save_syx(const ProgramImage& image, const ParamMap& map, const std::filesystem::path& path);

struct SyxLoad {
    Status status;                              // shown unless messages are to be sent
    std::vector<Bytes> send;                    // when connected: what to send, pause 40 ms
    std::optional<ProgramImage> expected;       // when connected: what the read-back must find
    bool merged = false;                        // the image changed
};

// Reads, keeps the JD-Xi DT1 segments, merges them in file order. When connected
// it also returns the messages to send and the expected image; no status then.
SyxLoad load_syx(ProgramImage& image, const ParamMap& map, const std::filesystem::path& path, bool connected);

// The kept messages as they stand, plus the vocal-effect re-send when one of
// them wrote Program Common's byte 22 (its value taken from the merged image).
std::vector<Bytes> messages_after_load(const std::vector<Bytes>& kept, const ProgramImage& image);

}  // namespace params
