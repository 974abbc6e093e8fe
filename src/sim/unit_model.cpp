/*
 * Plays the unit's part of the MIDI conversation from a memory filled with repeatable made-up
 * values. A MessageStream cuts raw bytes into whole messages of the kind UnitModel::handle takes,
 * and handle logs each one and tells requests, data sets and notes apart. Requests are answered
 * from the memory, with the faults that are set bending or suppressing the replies. Data sets are
 * merged into the memory, and one that writes the program selection also loads that program over
 * the program areas. A program's values follow from a seed made of its bank and number, so it has
 * the same bytes whenever it is generated.
 */
#include "sim/unit_model.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

#include "params/effect_slots.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"

namespace sim {
namespace {

constexpr uint8_t bank_select_msb = 85;
constexpr uint8_t power_on_bank_lsb = 64;  // Preset A
constexpr size_t program_select_offset = 4;  // Program BS MSB, BS LSB, PC
constexpr size_t longest_sysex = 65536;

// The same well-mixed number for the same inputs, on every run.
uint64_t mix(uint64_t seed, uint64_t area, uint64_t param) {
    // The 1 keeps three zero inputs from giving 0, which the steps below would leave at 0. The
    // shift keeps areas apart for parameter indexes below 2^20.
    uint64_t z = seed * 0x9E3779B97F4A7C15ull + (area << 20) + param + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A raw value inside the parameter's range that its storage can hold.
int32_t pick(const params::Param& p, uint64_t h) {
    // Four bits a nibble: nib 2 caps at 255, nib 4 at 65535. Counting at most 7 nibbles keeps the
    // result inside int32_t.
    int64_t cap = p.nib == 0 ? 127 : (int64_t{1} << (4 * std::min(p.nib, 7u))) - 1;
    int64_t lo = std::max<int64_t>(p.lo, 0);
    int64_t hi = std::min<int64_t>(p.hi, cap);
    if (!p.valid.empty()) {
        std::vector<int32_t> fit;
        for (int32_t v : p.valid)
            if (v >= lo && v <= hi) fit.push_back(v);
        // Listed values win over the plain range; when none of them fits, the range below decides.
        if (!fit.empty()) return fit[h % fit.size()];
    }
    // Reached when the whole range lies below 0 or above the cap. It must come before the modulo,
    // whose divisor would be 0 for hi = lo - 1.
    if (hi < lo) return p.lo;
    return static_cast<int32_t>(lo + static_cast<int64_t>(h % static_cast<uint64_t>(hi - lo + 1)));
}

// User programs are named "USER E05" and, for some slots, a few characters
// more, as users type them: some are ones that no file name may carry.
constexpr const char* user_name_endings[] = {"", " PAD", " A/B", " <X>", " ...", " \"Q\"", " K:9", " *?|", " \\"};

std::string tone_name(const params::Area& area, std::string_view code, std::string_view program_name) {
    std::string c(code);
    if (area.id == "prog") return std::string(program_name);
    if (area.id == "d1c") return c + " DIGI 1";
    if (area.id == "d2c") return c + " DIGI 2";
    if (area.id == "an") return c + " ANALOG";
    if (area.id == "dc") return c + " DRUMS";
    // Area dk2 gives "KEY 38". What follows "dk" has to be a number, or std::stoi throws.
    if (area.id.rfind("dk", 0) == 0) return c + " KEY " + std::to_string(std::stoi(area.id.substr(2)) + 36);
    return area.label;
}

// Checks an RQ1 completely; gives (start, size) for a valid one.
std::optional<std::pair<uint32_t, uint32_t>> parse_request(std::span<const uint8_t> m) {
    static constexpr uint8_t header[] = {0xF0, params::roland_id, params::device_id, 0x00, 0x00, 0x00, 0x0E,
                                         params::command_rq1};
    // The length is tested first, so the fixed indexes below stay inside the message: 8 header
    // bytes, 4 of address, 4 of size, the checksum and F7.
    if (m.size() != 18 || !std::equal(std::begin(header), std::end(header), m.begin())) return std::nullopt;
    if (params::roland_checksum(m.subspan(8, 8)) != m[16] || m[17] != 0xF7) return std::nullopt;
    params::Address address{{m[8], m[9], m[10], m[11]}};
    uint32_t size = 0;
    // Seven bits a byte, highest first: 00 00 01 00 asks for 128 bytes, not 256.
    for (size_t i = 12; i < 16; ++i) size = (size << 7) | (m[i] & 0x7F);
    return std::pair{address.linear(), size};
}

}  // namespace

char bank_letter(uint8_t bank_lsb, uint8_t program) {
    if (program >= 128) return '?';
    bool second = program >= 64;
    switch (bank_lsb) {
        case 64: return second ? 'B' : 'A';
        case 65: return second ? 'D' : 'C';
        case 0: return second ? 'F' : 'E';
        case 1: return second ? 'H' : 'G';
        default: return '?';
    }
}

// Two letters share a bank LSB, 64 programs each: LSB 64 with program 70 is B07. An LSB without a
// letter gives a code starting with '?', which parse_program_code refuses.
std::string program_code(uint8_t bank_lsb, uint8_t program) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%02d", bank_letter(bank_lsb, program), program % 64 + 1);
    return text;
}

// The way back from a slot to what is sent: bank 4, program 4 (E05) gives LSB 0, program 4.
// Indexes past the end wrap around.
ProgramSelect program_select(unsigned bank, unsigned program) {
    static constexpr uint8_t bank_lsb[bank_count] = {64, 64, 65, 65, 0, 0, 1, 1};
    bank %= bank_count;
    return {bank_lsb[bank], uint8_t((bank % 2) * bank_programs + program % bank_programs)};
}

std::optional<std::pair<unsigned, unsigned>> parse_program_code(std::string_view code) {
    if (code.size() != 3 || code[0] < 'A' || code[0] >= char('A' + bank_count)) return std::nullopt;
    unsigned number = 0;
    auto [end, ec] = std::from_chars(code.data() + 1, code.data() + 3, number);
    // from_chars succeeds on "E5x" too, stopping at the x, so the end is checked as well. Codes
    // count from 1 and slots from 0: "E05" gives (4, 4).
    if (ec != std::errc() || end != code.data() + 3 || number < 1 || number > bank_programs) return std::nullopt;
    return std::pair{unsigned(code[0] - 'A'), number - 1};
}

UnitModel::UnitModel(const params::ParamMap& map) : map_(map) {
    for (const auto& area : map_.areas) memory_.areas[area.id].assign(area.size, 0);
    // Seed 0 belongs to the power-on sound alone; the seeds of selected programs start at 1.
    fill(memory_, 0, "SIM", "SIM PROGRAM");
    // The unit's settings: filled once, then the power-on selection A01.
    for (size_t ai = 0; ai < map_.areas.size(); ++ai) {
        const auto& area = map_.areas[ai];
        if (params::is_program_area(area)) continue;
        const auto& block = params::block_of(map_, area);
        for (size_t pi = 0; pi < block.params.size(); ++pi)
            params::write_value(memory_, area.id, block.params[pi], pick(block.params[pi], mix(0, ai, pi)));
    }
    const uint8_t select[] = {bank_select_msb, power_on_bank_lsb, 0};
    // Merged directly and not through apply_data_set, which would load A01 over the sound just
    // filled in.
    params::merge(memory_, map_, params::area_by_id(map_, "setup").address.linear() + program_select_offset, select);
}

void UnitModel::fill(params::ProgramImage& image, uint32_t seed, std::string_view code,
                     std::string_view program_name) const {
    for (size_t ai = 0; ai < map_.areas.size(); ++ai) {
        const auto& area = map_.areas[ai];
        if (!params::is_program_area(area)) continue;
        image.areas[area.id].assign(area.size, 0);
        const auto& block = params::block_of(map_, area);
        for (size_t pi = 0; pi < block.params.size(); ++pi) {
            const auto& p = block.params[pi];
            // Names are text, written by write_area_name once the values are in.
            if (p.t == "name") continue;
            params::write_value(image, area.id, p, pick(p, mix(seed, ai, pi)));
        }
        // Effect slots follow the effect's type just written.
        if (auto range = map_.slots.find(area.block); range != map_.slots.end()) {
            const auto* list = params::slot_list(map_, image, area.block);
            for (size_t i = 0; i < range->second.count; ++i) {
                const params::Slot* desc = list && i < list->size() ? &(*list)[i] : nullptr;
                auto p = params::slot_param(map_, area.block, i, desc);
                // Undescribed slots hold small values around the centre.
                if (!desc) p.lo = 32768 - 64, p.hi = 32768 + 63;
                // Slot draws are numbered from 1000 to keep them apart from the block's own
                // parameters, which count from 0.
                params::write_value(image, area.id, p, pick(p, mix(seed, ai, 1000 + i)));
            }
        }
        params::write_area_name(image, map_, area.id, tone_name(area, code, program_name));
    }
}

// Generated on each call and never read from memory_, so edits sent to the unit do not show here.
// Program 2 of bank E is named "USER E03 A/B".
params::ProgramImage UnitModel::stored_program(unsigned bank, unsigned program) const {
    const ProgramSelect select = program_select(bank, program);
    const std::string code = program_code(select.bank_lsb, select.program);
    const bool user = bank % bank_count >= first_user_bank;
    const std::string name =
        user ? "USER " + code + user_name_endings[program % std::size(user_name_endings)] : "SIM P-" + code;
    params::ProgramImage image;
    fill(image, 1 + uint32_t{select.bank_lsb} * 128 + select.program, code, name);
    return image;
}

void UnitModel::load_program(uint8_t bank_lsb, uint8_t program) {
    selected_ = program_code(bank_lsb, program);
    // A code that names a slot takes the very bytes stored_program gives for it. Other selections,
    // with '?' for a letter, are still filled from their own seed.
    if (auto slot = parse_program_code(selected_)) {
        for (auto& [id, bytes] : stored_program(slot->first, slot->second).areas) memory_.areas[id] = std::move(bytes);
    } else {
        fill(memory_, 1 + uint32_t{bank_lsb} * 128 + program, selected_, "SIM P-" + selected_);
    }
    const uint8_t select[] = {bank_select_msb, bank_lsb, program};
    params::merge(memory_, map_, params::area_by_id(map_, "setup").address.linear() + program_select_offset, select);
}

std::vector<Reply> UnitModel::handle(std::span<const uint8_t> message, Clock::time_point at) {
    // Logged before parsing, so messages the model does not understand are on record too.
    log_.push_back({Bytes(message.begin(), message.end()), at});
    if (message.empty()) return {};
    if (auto request = parse_request(message)) return answer_request(request->first, request->second);
    if (auto set = params::parse_data_set(message)) {
        apply_data_set(set->address, set->data);
        return {};
    }
    if (message.size() == 3 || message.size() == 2) note(message[0], message[1], message.size() == 3 ? message[2] : 0);
    return {};
}

std::vector<Reply> UnitModel::answer_request(uint32_t start, uint32_t size) const {
    const auto* area = params::area_at(map_, start);
    if (!area || faults_.drop.has(area->id)) return {};
    // Both sets must match: the selected program is a failing one and the area is among the
    // failing areas.
    if (program_fault(faults_.failing_programs, *area) && faults_.failing_areas.has(area->id)) return {};
    const auto& bytes = *memory_.get(area->id);
    size_t offset = start - area->address.linear();
    // A request running past the area's end is cut there and does not go on into the next area.
    size_t n = std::min<size_t>(size, bytes.size() - offset);
    if (faults_.short_reply.has(area->id)) n /= 2;

    // No more pieces than bytes, yet at least one, so a request of size 0 still gets a reply.
    size_t pieces = std::max<size_t>(1, std::min<size_t>(faults_.split, n));
    const bool late = faults_.delayed.has(area->id) || program_fault(faults_.slow_programs, *area);
    auto delay = late ? faults_.delay : std::chrono::milliseconds{0};
    std::vector<Reply> replies;
    for (size_t k = 0; k < pieces; ++k) {
        // Rounding leaves neither gap nor overlap: 10 bytes in 3 pieces go as 0-3, 3-6 and 6-10.
        size_t from = n * k / pieces;
        size_t to = n * (k + 1) / pieces;
        auto data = std::span(bytes).subspan(offset + from, to - from);
        Bytes message = params::data_set(static_cast<uint32_t>(start + from), data);
        // The byte before F7 is the checksum; one more, kept to 7 bits, makes it wrong while the
        // data stays right.
        if (faults_.corrupt.has(area->id)) message[message.size() - 2] = (message[message.size() - 2] + 1) & 0x7F;
        if (faults_.clock_bytes.has(area->id)) {
            // Timing clocks may fall inside a SysEx, so one goes into the middle and one right
            // after F0.
            message.insert(message.begin() + static_cast<std::ptrdiff_t>(message.size() / 2), 0xF8);
            message.insert(message.begin() + 1, 0xF8);
        }
        replies.push_back({std::move(message), delay});
    }
    return replies;
}

bool UnitModel::program_fault(const AreaSet& programs, const params::Area& area) const {
    return params::is_program_area(area) && programs.has(selected_);
}

void UnitModel::apply_data_set(uint32_t address, std::span<const uint8_t> data) {
    if (const auto* area = params::area_at(map_, address); area && faults_.ignore_writes.has(area->id)) return;
    params::merge(memory_, map_, address, data);
    uint32_t select_at = params::area_by_id(map_, "setup").address.linear() + program_select_offset;
    // Only a write of exactly these three bytes loads a program. load_program writes the selection
    // by a plain merge, so it does not come back here.
    if (address == select_at && data.size() == 3) load_program(data[1], data[2]);
}

void UnitModel::note(uint8_t status, uint8_t key, uint8_t velocity) {
    uint16_t channel = status & 0x0F;
    // Channel and key in one number, so the same key on two channels is held twice: key 60 with
    // status 0x92 is 0x023C.
    uint16_t id = static_cast<uint16_t>(channel << 8 | key);
    switch (status & 0xF0) {
        case 0x90:
            if (velocity > 0) {
                held_.insert(id);
                break;
            }
            // A note-on with velocity 0 is a note-off.
            [[fallthrough]];
        case 0x80:
            held_.erase(id);
            break;
        case 0xB0:  // all sound off, all notes off
            // In a control change the second byte is the controller's number.
            if (key == 120 || key == 123)
                std::erase_if(held_, [&](uint16_t h) { return (h >> 8) == channel; });
            break;
        default:
            break;
    }
}

// The state lives in the stream, so a message may be spread over several calls and a call may
// complete several.
void MessageStream::feed(std::span<const uint8_t> bytes, std::vector<Bytes>& out) {
    for (uint8_t b : bytes) {
        bool in_sysex = !pending_.empty() && pending_[0] == 0xF0;
        // Real-time bytes may come inside any message; dropping them here leaves the pending
        // message and running status untouched.
        if (b >= 0xF8) continue;
        if (b == 0xF0) {
            pending_.assign(1, b);
            expected_ = 0;
            running_ = 0;
        } else if (b == 0xF7) {
            if (in_sysex) {
                pending_.push_back(b);
                out.push_back(std::move(pending_));
            }
            pending_.clear();
        } else if (b >= 0x80) {
            // A new status drops whatever was unfinished, an open SysEx included.
            pending_.assign(1, b);
            if (b < 0xF0) {
                running_ = b;
                uint8_t kind = b & 0xF0;
                expected_ = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            } else {
                running_ = 0;
                expected_ = b == 0xF2 ? 3 : (b == 0xF1 || b == 0xF3) ? 2 : 1;
            }
        } else if (in_sysex) {
            // Bounds the memory a SysEx that never ends can take.
            if (pending_.size() < longest_sysex) pending_.push_back(b);
        } else {
            if (pending_.empty()) {
                if (running_ == 0) continue;
                // Running status: 90 3C 64 3E 64 gives a second message 90 3E 64. expected_ still
                // fits, because the other statuses that change it clear running_.
                pending_.assign(1, running_);
            }
            pending_.push_back(b);
        }
        // Checked after status bytes too, so a one-byte message such as F6 goes out at once. A
        // SysEx ends by F7, not by length.
        if (!pending_.empty() && pending_[0] != 0xF0 && pending_.size() == expected_) {
            out.push_back(std::move(pending_));
            pending_.clear();
        }
    }
}

}  // namespace sim
