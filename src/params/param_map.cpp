/*
 * Builds the memory map from a JSON document and answers lookups in it. read_raw parses the
 * document into Raw, then load_param_map_from reads the effect slot lists, lays out the areas in a
 * fixed order and finally moves the blocks across. Errors in the blocks, slot ranges or area lists
 * stop the program, but a malformed effect slot list just becomes empty. The lookups return
 * pointers or references into the map, so they hold only while the map lives and its containers
 * stay unchanged.
 */
#include "params/param_map.hpp"

#include <nlohmann/json.hpp>

#include "util/fatal.hpp"

namespace params {

using nlohmann::json;

// Packs the four 7-bit bytes into one 28-bit number, so that addresses can be compared and
// subtracted without gaps. 18 00 02 00 becomes 24 * 2097152 + 2 * 128 = 50331904. Each byte must
// be below 80 hex, or its top bit would run into the field of the byte before it.
uint32_t Address::linear() const {
    return (uint32_t(bytes[0]) << 21) | (uint32_t(bytes[1]) << 14) | (uint32_t(bytes[2]) << 7) | uint32_t(bytes[3]);
}

// The inverse of linear() for values below 2^28; higher bits are dropped.
Address Address::from_linear(uint32_t linear) {
    return Address{{uint8_t((linear >> 21) & 0x7F), uint8_t((linear >> 14) & 0x7F), uint8_t((linear >> 7) & 0x7F),
                    uint8_t(linear & 0x7F)}};
}

namespace {

// Only an absent key gives nothing. A value that cannot be converted to T throws a json exception,
// which read_slot_list turns into an empty list and read_raw into a stop of the program.
template <class T>
std::optional<T> optional_key(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    return it->get<T>();
}

// Like optional_key, but with a fallback for the absent key; a value of the wrong type still
// throws.
template <class T>
T key_or(const json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    return it->get<T>();
}

// Offset, name and type are required, and their absence throws. The other keys are optional: plain
// fields fall back to zero, false or an empty list, while the optional ones stay unset so that
// callers can tell absent from zero.
Param read_param(const json& j) {
    Param p;
    p.o = j.at("o").get<size_t>();
    p.n = j.at("n").get<std::string>();
    p.t = j.at("t").get<std::string>();
    p.lo = key_or<int32_t>(j, "lo", 0);
    p.hi = key_or<int32_t>(j, "hi", 0);
    p.nib = key_or<unsigned>(j, "nib", 0);
    p.ch = key_or<std::vector<std::string>>(j, "ch", {});
    p.dlo = optional_key<double>(j, "dlo");
    p.dhi = optional_key<double>(j, "dhi");
    p.dp = optional_key<unsigned>(j, "dp");
    p.u = optional_key<std::string>(j, "u");
    p.g = optional_key<std::string>(j, "g");
    p.c = optional_key<int32_t>(j, "c");
    p.zero = optional_key<std::string>(j, "zero");
    p.len = key_or<unsigned>(j, "len", 0);
    p.valid = key_or<std::vector<int32_t>>(j, "valid", {});
    p.guess = key_or<bool>(j, "guess", false);
    return p;
}

Slot read_slot(const json& j) {
    Slot s;
    s.n = j.at("n").get<std::string>();
    s.lo = j.at("lo").get<int32_t>();
    s.hi = j.at("hi").get<int32_t>();
    s.ch = key_or<std::vector<std::string>>(j, "ch", {});
    s.u = optional_key<std::string>(j, "u");
    s.guess = key_or<bool>(j, "guess", false);
    return s;
}

// A list that does not read as slots becomes an empty list.
std::vector<Slot> read_slot_list(const json& j) {
    std::vector<Slot> slots;
    try {
        if (!j.is_array()) return {};
        // One bad entry discards the entire list, including the slots already read, because a
        // shortened list would shift or hide slots that are found by position.
        for (const auto& item : j) slots.push_back(read_slot(item));
    } catch (const json::exception&) {
        return {};
    }
    return slots;
}

// The document's four sections before they are combined. The fx part stays JSON because its slot
// lists are read later under more lenient rules, and the areas are still address texts.
struct Raw {
    std::unordered_map<std::string, Block> blocks;
    json fx;
    std::unordered_map<std::string, SlotRange> slots;
    std::unordered_map<std::string, std::vector<std::string>> areas;
};

// Every json exception thrown in here, from a syntax error to a missing key, ends in the same
// fatal message, so the caller receives a complete Raw or nothing at all.
Raw read_raw(std::string_view document) {
    Raw raw;
    try {
        json doc = json::parse(document.begin(), document.end());
        for (const auto& [key, b] : doc.at("blocks").items()) {
            Block block;
            block.title = b.at("title").get<std::string>();
            block.len = b.at("len").get<size_t>();
            for (const auto& p : b.at("params")) block.params.push_back(read_param(p));
            raw.blocks.emplace(key, std::move(block));
        }
        raw.fx = doc.at("fx");
        // Checked here because load_param_map_from walks fx by key, outside this try block.
        if (!raw.fx.is_object()) throw json::type_error::create(302, "\"fx\" must be an object", &raw.fx);
        for (const auto& [key, range] : doc.at("slots").items()) {
            auto pair = range.get<std::vector<size_t>>();
            if (pair.size() != 2) throw json::other_error::create(501, "slot range of " + key + " needs two numbers", &range);
            raw.slots.emplace(key, SlotRange{pair[0], pair[1]});
        }
        for (const auto& [key, list] : doc.at("areas").items())
            raw.areas.emplace(key, list.get<std::vector<std::string>>());
    } catch (const json::exception& e) {
        util::fatal(std::string("params.json: ") + e.what());
    }
    return raw;
}

// Text that is not hexadecimal gives 0 instead of an error: "19" is 25, "+7" is 7, and "1G" or a
// lone "+" is 0.
uint8_t hex_pair(std::string_view pair) {
    // Accepts what an unsigned hexadecimal parse accepts: a leading "+", either case.
    std::string_view digits = pair;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    unsigned value = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
        else return 0;
        value = value * 16 + d;
    }
    return uint8_t(value);
}

// Reads the first eight characters as four pairs, so "19010000" becomes 19 01 00 00; characters
// after the eighth are ignored. The length check comes first because substr throws when its start
// lies past the end.
Address parse_address(const std::string& text) {
    if (text.size() < 8) util::fatal("index out of bounds: address text \"" + text + "\" is shorter than 8 characters");
    Address a;
    for (size_t i = 0; i < 4; ++i) a.bytes[i] = hex_pair(std::string_view(text).substr(2 * i, 2));
    return a;
}

const std::vector<std::string>& areas_of(const Raw& raw, const std::string& block) {
    auto it = raw.areas.find(block);
    if (it == raw.areas.end()) util::fatal("no entry found for key");
    return it->second;
}

const Block& raw_block(const Raw& raw, const std::string& key) {
    auto it = raw.blocks.find(key);
    if (it == raw.blocks.end()) util::fatal("no entry found for key");
    return it->second;
}

// The area's size is its block's len, so the block must still be in raw when this runs.
void add_area(ParamMap& map, const Raw& raw, std::string id, const std::string& block, std::string label,
              const Address& address) {
    map.areas.push_back(Area{std::move(id), block, std::move(label), raw_block(raw, block).len, address});
}

// Takes the address from the document's list for the block instead of from the code. The index is
// the position in that list, so the order of the list decides which area gets which address.
void add_positional(ParamMap& map, const Raw& raw, std::string id, const std::string& block, std::string label,
                    size_t index) {
    const auto& list = areas_of(raw, block);
    if (index >= list.size())
        util::fatal("index out of bounds: the len is " + std::to_string(list.size()) + " but the index is " +
                    std::to_string(index) + " (areas of " + block + ")");
    add_area(map, raw, std::move(id), block, std::move(label), parse_address(list[index]));
}

Address fixed(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4) { return Address{{a1, a2, a3, a4}}; }

}  // namespace

ParamMap load_param_map() { return load_param_map_from(params_json_text()); }

ParamMap load_param_map_from(std::string_view document) {
    Raw raw = read_raw(document);
    ParamMap map;

    for (const auto& [key, value] : raw.fx.items()) {
        // The entry is created before the value is looked at, so an effect whose value is neither
        // an object nor an array is known but has no lists.
        auto& inner = map.fx[key];
        if (value.is_object()) {
            for (const auto& [type, list] : value.items()) inner[type] = read_slot_list(list);
        } else if (value.is_array()) {
            inner["all"] = read_slot_list(value);
        }
    }
    map.slots = raw.slots;

    // 8 areas up to the reverb, 4 parts, 4 zones, the arpeggio, 5 for each of the two digital
    // synths, the analog, the drum common and 37 drum keys make 66. The order matters, since
    // area_at and find_area return the first match and other code walks the areas in this order.
    map.areas.reserve(66);
    add_area(map, raw, "setup", "setup", "Setup", fixed(0x01, 0, 0, 0));
    add_area(map, raw, "sys", "sysCommon", "System", fixed(0x02, 0, 0, 0));
    add_area(map, raw, "prog", "progCommon", "Program", fixed(0x18, 0, 0, 0));
    add_area(map, raw, "vocal", "vocal", "Vocal FX", fixed(0x18, 0, 0x01, 0));
    add_area(map, raw, "efx1", "efx1", "Effect 1", fixed(0x18, 0, 0x02, 0));
    add_area(map, raw, "efx2", "efx2", "Effect 2", fixed(0x18, 0, 0x04, 0));
    add_area(map, raw, "delay", "delay", "Delay", fixed(0x18, 0, 0x06, 0));
    add_area(map, raw, "reverb", "reverb", "Reverb", fixed(0x18, 0, 0x08, 0));
    static const char* const part_names[] = {"Digital 1", "Digital 2", "Analog", "Drums"};
    for (size_t k = 0; k < 4; ++k)
        add_positional(map, raw, "part" + std::to_string(k), "part", std::string(part_names[k]) + " part", k);
    for (size_t k = 0; k < 4; ++k)
        add_positional(map, raw, "zone" + std::to_string(k), "zone", std::string(part_names[k]) + " zone", k);
    add_area(map, raw, "ctrl", "ctrl", "Arpeggio", fixed(0x18, 0, 0x40, 0));
    for (size_t d = 0; d < 2; ++d) {
        std::string n = std::to_string(d + 1);
        add_positional(map, raw, "d" + n + "c", "snCommon", "Digital " + n + " common", d);
        // The partials of both synths share one list, three to a synth: the second synth's
        // partials take entries 3 to 5.
        for (size_t i = 0; i < 3; ++i)
            add_positional(map, raw, "d" + n + "p" + std::to_string(i), "snPartial",
                           "Digital " + n + " partial " + std::to_string(i + 1), d * 3 + i);
        add_positional(map, raw, "d" + n + "m", "snModify", "Digital " + n + " modify", d);
    }
    add_area(map, raw, "an", "analog", "Analog", fixed(0x19, 0x42, 0, 0));
    add_area(map, raw, "dc", "drumCommon", "Drum kit", fixed(0x19, 0x70, 0, 0));
    // Both ends count, giving 37 keys. The label adds 36 to the index, so "dk0" is "Drum key 36"
    // and "dk36" is "Drum key 72".
    for (size_t k = 0; k <= 36; ++k)
        add_positional(map, raw, "dk" + std::to_string(k), "drumPartial", "Drum key " + std::to_string(k + 36), k);

    // Moved last, because add_area looks up the block lengths in raw.blocks.
    map.blocks = std::move(raw.blocks);
    return map;
}

const Block& block_by_key(const ParamMap& map, std::string_view key) {
    auto it = map.blocks.find(std::string(key));
    if (it == map.blocks.end()) util::fatal("no entry found for key");
    return it->second;
}

const Block& block_of(const ParamMap& map, const Area& area) { return block_by_key(map, area.block); }

// Names are compared exactly, including case. The returned pointer refers to the block's own
// parameter vector.
const Param* find_param(const ParamMap& map, std::string_view block_key, std::string_view name) {
    for (const auto& p : block_by_key(map, block_key).params)
        if (p.n == name) return &p;
    return nullptr;
}

// The start is compared first so that the unsigned subtraction cannot wrap. The end is exclusive:
// with a start of 50331904 and a size of 145, 50332048 is inside and 50332049 is not.
const Area* area_at(const ParamMap& map, uint32_t linear) {
    for (const auto& area : map.areas) {
        const uint32_t start = area.address.linear();
        if (linear >= start && linear - start < area.size) return &area;
    }
    return nullptr;
}

const Area* find_area(const ParamMap& map, std::string_view id) {
    for (const auto& a : map.areas)
        if (a.id == id) return &a;
    return nullptr;
}

const Area& area_by_id(const ParamMap& map, std::string_view id) {
    const Area* a = find_area(map, id);
    if (!a) util::fatal("instance");
    return *a;
}

// Decided by exclusion, so an area added to the map counts as part of the program unless its id is
// named here.
bool is_program_area(const Area& area) { return area.id != "setup" && area.id != "sys"; }

}  // namespace params
