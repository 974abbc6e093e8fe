/*
 * Builds and reads the unit's exclusive messages. Both data_set and data_request put an address in
 * front of their payload and pass it to sysex_message, which adds header, checksum and end byte.
 * For reading, parse_data_set strips interleaved real-time bytes and copies the data, whereas
 * data_set_span checks the message in place. Addresses leave the parsers in linear form, ready for
 * lookups in the map.
 */
#include "params/sysex.hpp"

#include <algorithm>

#include "util/fatal.hpp"

namespace params {

// Chosen so that the bytes plus the checksum have a sum whose low 7 bits are zero. For 18 00 00 00
// the sum is 24 and the checksum 104.
uint8_t roland_checksum(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    return uint8_t((0u - sum) & 0x7F);
}

Bytes sysex_message(uint8_t command, std::span<const uint8_t> payload) {
    Bytes m;
    // The ten extra bytes are F0, two ids, four model bytes, the command, the checksum and F7.
    m.reserve(payload.size() + 10);
    m.push_back(0xF0);
    m.push_back(roland_id);
    m.push_back(device_id);
    m.insert(m.end(), model_id.begin(), model_id.end());
    m.push_back(command);
    m.insert(m.end(), payload.begin(), payload.end());
    m.push_back(roland_checksum(payload));
    m.push_back(0xF7);
    return m;
}

Bytes data_set(uint32_t linear, std::span<const uint8_t> data) {
    Address a = Address::from_linear(linear);
    Bytes payload(a.bytes.begin(), a.bytes.end());
    payload.insert(payload.end(), data.begin(), data.end());
    return sysex_message(command_dt1, payload);
}

std::optional<Bytes> area_data_set(const ProgramImage& image, const std::vector<Area>& areas, std::string_view id) {
    const Area* area = nullptr;
    for (const auto& a : areas)
        if (a.id == id) {
            area = &a;
            break;
        }
    if (!area) util::fatal("instance");
    const auto* bytes = image.get(id);
    if (!bytes) return std::nullopt;
    return data_set(area->address.linear(), *bytes);
}

// The size is split into 7-bit bytes just like an address: 200 is sent as 00 00 01 48.
Bytes data_request(const Address& address, uint32_t size) {
    Bytes payload(address.bytes.begin(), address.bytes.end());
    payload.push_back(uint8_t((size >> 21) & 0x7F));
    payload.push_back(uint8_t((size >> 14) & 0x7F));
    payload.push_back(uint8_t((size >> 7) & 0x7F));
    payload.push_back(uint8_t(size & 0x7F));
    return sysex_message(command_rq1, payload);
}

namespace {

// The message without the real-time bytes that may be interleaved anywhere
// but the last position.
Bytes without_realtime(std::span<const uint8_t> message) {
    // The message must not be empty, since its last byte is read and kept unconditionally.
    Bytes m;
    m.reserve(message.size());
    for (size_t i = 0; i + 1 < message.size(); ++i)
        if (message[i] < 0xF8) m.push_back(message[i]);
    m.push_back(message.back());
    return m;
}

constexpr uint8_t dt1_header[8] = {0xF0, roland_id, device_id, 0x00, 0x00, 0x00, 0x0E, command_dt1};

bool has_dt1_header(const Bytes& m) {
    // 14 is the shortest length: 8 header bytes, 4 address bytes, the checksum and F7, with no
    // data. Checking it first keeps the later indexing in range.
    return m.size() >= 14 && std::equal(std::begin(dt1_header), std::end(dt1_header), m.begin());
}

}  // namespace

std::optional<DataSetSpan> data_set_span(std::span<const uint8_t> m) noexcept {
    const size_t n = m.size();
    if (n < 14 || m[n - 1] != 0xF7 || !std::equal(std::begin(dt1_header), std::end(dt1_header), m.begin()))
        return std::nullopt;
    const auto body = m.subspan(8, n - 2 - 8);
    // The checksum cannot replace this test, because a stray top bit adds 128 to the sum and
    // leaves its low 7 bits unchanged. A real-time byte inside the body is refused here too.
    if (std::any_of(body.begin(), body.end(), [](uint8_t b) { return b >= 0x80; })) return std::nullopt;
    if (roland_checksum(body) != m[n - 2]) return std::nullopt;
    const Address a{{m[8], m[9], m[10], m[11]}};
    return DataSetSpan{a.linear(), n - 14};
}

std::optional<DataSet> parse_data_set(std::span<const uint8_t> message) {
    if (message.empty()) return std::nullopt;
    const Bytes m = without_realtime(message);
    if (!has_dt1_header(m)) return std::nullopt;
    size_t n = m.size();
    // Address and data are 7-bit: a byte of 80 or more is not valid SysEx and
    // would break the message when it is stored and sent on.
    const auto body = std::span(m).subspan(8, n - 2 - 8);
    if (std::any_of(body.begin(), body.end(), [](uint8_t b) { return b >= 0x80; })) return std::nullopt;
    if (roland_checksum(body) != m[n - 2]) return std::nullopt;
    Address a{{m[8], m[9], m[10], m[11]}};
    // Skips the header and address in front and leaves off the checksum and F7; the data may be
    // empty.
    return DataSet{a.linear(), Bytes(m.begin() + 12, m.end() - 2)};
}

// Tries the full parse first, so what remains with a proper header must have failed on its body or
// checksum. The address is masked to 7 bits to keep linear() within its range.
std::optional<uint32_t> spoiled_data_set(std::span<const uint8_t> message) {
    if (message.empty() || parse_data_set(message)) return std::nullopt;
    const Bytes m = without_realtime(message);
    if (!has_dt1_header(m)) return std::nullopt;
    // A spoiled address byte still names roughly where the reply was for.
    Address a{{uint8_t(m[8] & 0x7F), uint8_t(m[9] & 0x7F), uint8_t(m[10] & 0x7F), uint8_t(m[11] & 0x7F)}};
    return a.linear();
}

}  // namespace params
