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

// The largest file read as a program file. A whole program as .syx is under
// 10 KB, and under 140 KB even written as one data set per byte; anything
// larger is not a program file (and a device such as /dev/zero would never end).
inline constexpr uintmax_t largest_program_file = uintmax_t(1) << 20;

// Complete F0 ... F7 segments; stray bytes and an unfinished last segment are dropped.
std::vector<Bytes> cut_segments(std::span<const uint8_t> bytes);

// What of a file may go to the unit: its JD-Xi data sets that lie wholly inside
// one program area (every area but Setup and System), in file order, and a
// count of what was left out. Bytes between messages (and real-time bytes
// there) are not counted: they were never part of a message.
struct ProgramData {
    std::vector<DataSet> sets;
    std::vector<Bytes> messages;  // the sets as DT1s built afresh: no real-time bytes, fresh checksum
    size_t outside_program = 0;   // JD-Xi data sets to Setup, System, no area, or past their area's end
    size_t not_data_sets = 0;     // other messages, broken ones, empty data sets, messages cut by the next F0
    bool cut_at_end = false;      // the file ends inside a message
    size_t left_out() const { return outside_program + not_data_sets + (cut_at_end ? 1 : 0); }
};
ProgramData program_data(std::span<const uint8_t> bytes, const ParamMap& map);

// What was left out, as a status suffix: "(2 blocks outside the program were
// left out)"; empty when nothing was.
std::string left_out_text(const ProgramData& data);

// The labels of the program areas, in map order, that the data sets do not
// wholly carry: a file holding them leaves those parts of the sound as they were.
std::vector<std::string> lacking_areas(const std::vector<DataSet>& sets, const ParamMap& map);

// A status suffix naming them: "(not in the file: Analog)", or a count when
// there are more than a few; empty when the file is a whole program.
std::string lacking_text(const std::vector<std::string>& lacking, const ParamMap& map);

inline constexpr const char* nothing_to_save_text = "Nothing to save: read the JD-Xi or load a .syx file first.";

// Writes the file (atomically). "Saved {path}" or "Could not save: {error}".
// An image without program areas writes nothing: `nothing_to_save_text`.
Status save_syx(const ProgramImage& image, const ParamMap& map, const std::filesystem::path& path);

struct SyxLoad {
    Status status;                              // shown unless messages are to be sent
    std::vector<Bytes> send;                    // when connected: what to send, pause 40 ms
    std::optional<ProgramImage> expected;       // when connected: what the read-back must find
    bool merged = false;                        // the image changed
    std::string left_out;                       // left_out_text of the file, for the window's status
    std::vector<DataSet> sets;                  // what was merged, in file order
    std::string lacking;                        // lacking_text of the file, for the window's status
};

// Reads, keeps the file's program data (program_data), merges it in file order.
// When connected it also returns the messages to send (the rebuilt data sets,
// then the vocal effect again) and the expected image; no status then. The
// status when not connected ends with `left_out` and `lacking`.
SyxLoad load_syx(ProgramImage& image, const ParamMap& map, const std::filesystem::path& path, bool connected);

// The kept messages, plus the vocal-effect re-send when one of them wrote
// Program Common's byte 22 (its value taken from the merged image).
std::vector<Bytes> messages_after_load(const std::vector<Bytes>& kept, const ProgramImage& image);

}  // namespace params
