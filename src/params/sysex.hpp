#pragma once
// Roland exclusive messages of the JD-Xi: DT1 (data set) and RQ1 (data request).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace params {

inline constexpr uint8_t command_dt1 = 0x12;
inline constexpr uint8_t command_rq1 = 0x11;
inline constexpr uint8_t roland_id = 0x41;
inline constexpr uint8_t device_id = 0x10;
inline constexpr std::array<uint8_t, 4> model_id{0x00, 0x00, 0x00, 0x0E};

using Bytes = std::vector<uint8_t>;

uint8_t roland_checksum(std::span<const uint8_t> bytes);

// F0 41 10 00 00 00 0E, command, payload, checksum, F7.
Bytes sysex_message(uint8_t command, std::span<const uint8_t> payload);
Bytes data_set(uint32_t linear, std::span<const uint8_t> data);
// The DT1 of the whole area as held in the image; nothing when the image lacks it.
// An id that the area list lacks stops the program with "instance".
std::optional<Bytes> area_data_set(const ProgramImage& image, const std::vector<Area>& areas, std::string_view id);
// RQ1 for `size` bytes from `address`.
Bytes data_request(const Address& address, uint32_t size);

struct DataSet {
    uint32_t address = 0;  // linear
    Bytes data;
    bool operator==(const DataSet&) const = default;
};
// Where a whole, valid JD-Xi DT1 writes: its linear address and the number of
// data bytes. Nothing for anything else, also for one with real-time bytes
// inside. Allocates nothing (the audio engine's thread uses it).
struct DataSetSpan {
    uint32_t address = 0;
    size_t size = 0;
};
std::optional<DataSetSpan> data_set_span(std::span<const uint8_t> message) noexcept;

// A received JD-Xi DT1, or nothing for anything else (also for an address or
// data byte of 80 or more).
std::optional<DataSet> parse_data_set(std::span<const uint8_t> message);
// The address of a message that starts as a JD-Xi DT1 but that parse_data_set
// refuses (a wrong checksum, a byte of 80 or more): a reply that came and was
// spoiled on the way. Nothing for a valid DT1 or any other message.
std::optional<uint32_t> spoiled_data_set(std::span<const uint8_t> message);

}  // namespace params
