/*
 * Turns parameter areas into read requests, queued edits into a Send of data-set messages at a
 * limited rate, and a bank and program index into the message that selects a program.
 */
#include "midi/transfers.hpp"

#include <algorithm>

#include "params/sysex.hpp"

namespace midi {

ReadRequest request_for(const params::Area& area) {
    return {area.label, area.address, static_cast<uint32_t>(area.size)};
}

std::vector<ReadRequest> read_requests(const params::ParamMap& map) {
    std::vector<ReadRequest> requests;
    requests.reserve(map.areas.size());
    for (const auto& area : map.areas) requests.push_back(request_for(area));
    return requests;
}

void EditBatcher::set(uint32_t address, Bytes data) {
    std::erase_if(pending_, [&](const Entry& e) { return e.address == address; });
    append(address, std::move(data));
}

void EditBatcher::append(uint32_t address, Bytes data) { pending_.push_back({address, std::move(data)}); }

std::optional<Send> EditBatcher::flush(Clock::time_point now, bool connected, bool now_anyway) {
    // An empty queue returns before last_flush_ moves, so an edit made after a quiet 15 ms leaves
    // at the next call.
    if (pending_.empty() || (!now_anyway && now - last_flush_ < interval)) return std::nullopt;
    last_flush_ = now;
    auto entries = std::move(pending_);
    pending_.clear();
    if (!connected) return std::nullopt;
    Send send;
    send.messages.reserve(entries.size());
    for (const auto& e : entries) send.messages.push_back(params::data_set(e.address, e.data));
    return send;
}

Bytes program_select_message(uint8_t bank_lsb, uint8_t program_offset, uint8_t index) {
    // An address holds 7 bits per byte: 1 << 21 is a 1 in the highest of its four bytes and 4 is
    // the lowest, together 2097156.
    constexpr uint32_t program_select_address = (1u << 21) + 4;  // 01 00 00 04
    constexpr uint8_t bank_select_msb = 85;
    const uint8_t data[] = {bank_select_msb, bank_lsb, uint8_t(program_offset + index)};
    return params::data_set(program_select_address, data);
}

}  // namespace midi
