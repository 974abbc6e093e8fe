#pragma once
// The compiled-in description of the unit's memory: blocks, parameters, effect
// slot tables and the fixed, ordered list of the 66 areas.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace params {

// Four bytes of 7 bits each, most significant first.
struct Address {
    std::array<uint8_t, 4> bytes{};

    uint32_t linear() const;
    static Address from_linear(uint32_t linear);
    bool operator==(const Address&) const = default;
};

struct Param {
    size_t o = 0;
    std::string n;
    int32_t lo = 0;
    int32_t hi = 0;
    unsigned nib = 0;
    std::string t;
    std::vector<std::string> ch;
    std::optional<double> dlo;
    std::optional<double> dhi;
    std::optional<unsigned> dp;
    std::optional<std::string> u;
    std::optional<std::string> g;
    std::optional<int32_t> c;
    std::optional<std::string> zero;
    unsigned len = 0;
    std::vector<int32_t> valid;
    bool guess = false;
};

struct Block {
    std::string title;
    size_t len = 0;
    std::vector<Param> params;
};

struct Slot {
    std::string n;
    int32_t lo = 0;
    int32_t hi = 0;
    std::vector<std::string> ch;
    std::optional<std::string> u;
    bool guess = false;
};

struct SlotRange {
    size_t first = 0;
    size_t count = 0;
};

// effect block key -> type key ("1" ... "8", or "all") -> slot list
using FxIndex = std::unordered_map<std::string, std::map<std::string, std::vector<Slot>>>;

struct Area {
    std::string id;
    std::string block;
    std::string label;
    size_t size = 0;
    Address address;
};

struct ParamMap {
    std::unordered_map<std::string, Block> blocks;
    FxIndex fx;
    std::unordered_map<std::string, SlotRange> slots;
    std::vector<Area> areas;  // always 66, in the fixed order
};

// The document as compiled into the executable.
std::string_view params_json_text();

// Parses the compiled-in document afresh on every call.
ParamMap load_param_map();
// Same, from any document text (tests feed broken documents through this).
ParamMap load_param_map_from(std::string_view document);

// First parameter of the block whose name equals `name` exactly; nothing when the
// block has none. A block key the map lacks stops the program.
const Param* find_param(const ParamMap& map, std::string_view block_key, std::string_view name);

// First area with that id, or nothing.
const Area* find_area(const ParamMap& map, std::string_view id);
// First area (map order) whose address range holds the linear address, or nothing.
const Area* area_at(const ParamMap& map, uint32_t linear);
// First area with that id; stops the program with "instance" when missing.
const Area& area_by_id(const ParamMap& map, std::string_view id);
// Stops the program with "no entry found for key" when missing.
const Block& block_by_key(const ParamMap& map, std::string_view key);
const Block& block_of(const ParamMap& map, const Area& area);

// "setup" and "sys" are the unit's settings; every other area belongs to the program.
bool is_program_area(const Area& area);

}  // namespace params
