/*
 * Checks how the parameter map is loaded and searched. One part works on the compiled-in map: area
 * layout, lookups by id, key and name, and independence of one load from another. The other part
 * builds a minimal JSON document, edits its text and passes it to load_param_map_from, to see how
 * addresses are read, which faults are tolerated as empty lists and which end the process. Those
 * last cases are death tests, which look at the exit code and the report.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "params/param_map.hpp"

using namespace params;

namespace {

// Shared by the tests and left unchanged by them; a test that needs to alter a map loads its own.
const ParamMap& map() {
    static const ParamMap m = load_param_map();
    return m;
}

// Four digit pairs and three spaces make 11 characters, which with the terminating zero fit the
// 16-byte buffer.
std::string hex(const Address& a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]);
    return buf;
}

// A document with every block the area list needs, each with one area entry
// per instance; `patch` edits it before it is loaded.
std::string small_document(const std::string& areas_override = "", const std::string& extra_fx = "") {
    // Builds the JSON as text without spaces. The tests below find and replace exact pieces of it,
    // so a change of spacing or member order here breaks their searches.
    std::string blocks, areas;
    struct B {
        const char* key;
        int len;
        // Number of area entries to write for the block; the column adds up to the map's 66 areas.
        // The same address is repeated for the instances, so these areas overlap, which does not
        // stop a load.
        int instances;
        const char* first;
    };
    const B list[] = {{"setup", 59, 1, "01000000"},       {"sysCommon", 43, 1, "02000000"},
                      {"progCommon", 31, 1, "18000000"},  {"vocal", 24, 1, "18000100"},
                      {"efx1", 145, 1, "18000200"},       {"efx2", 145, 1, "18000400"},
                      {"delay", 100, 1, "18000600"},      {"reverb", 99, 1, "18000800"},
                      {"part", 76, 4, "18002000"},        {"zone", 35, 4, "18003000"},
                      {"ctrl", 12, 1, "18004000"},        {"snCommon", 64, 2, "19010000"},
                      {"snPartial", 61, 6, "19012000"},   {"snModify", 37, 2, "19015000"},
                      {"analog", 64, 1, "19420000"},      {"drumCommon", 18, 1, "19700000"},
                      {"drumPartial", 195, 37, "19702E00"}};
    for (const auto& b : list) {
        if (!blocks.empty()) blocks += ",";
        blocks += "\"" + std::string(b.key) + "\":{\"title\":\"T\",\"len\":" + std::to_string(b.len) +
                  ",\"params\":[{\"o\":0,\"n\":\"X\",\"t\":\"num\"}]}";
        if (!areas.empty()) areas += ",";
        areas += "\"" + std::string(b.key) + "\":[";
        for (int i = 0; i < b.instances; ++i) areas += std::string(i ? "," : "") + "\"" + b.first + "\"";
        areas += "]";
    }
    return "{\"blocks\":{" + blocks + "},\"fx\":{" + extra_fx + "},\"slots\":{},\"areas\":{" +
           (areas_override.empty() ? areas : areas_override) + "}}";
}

}  // namespace

TEST(ParamMap, AreasDoNotOverlap) {
    const auto& areas = map().areas;
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j) {
            // Half-open ranges of linear addresses, in which each address byte counts 128 of the
            // next. Drum key dk0 covers 0x2E * 128 = 5888 up to 6083 within its kit, and dk1
            // begins at 6144. Areas that merely touch pass.
            uint32_t a0 = areas[i].address.linear(), a1 = a0 + uint32_t(areas[i].size);
            uint32_t b0 = areas[j].address.linear(), b1 = b0 + uint32_t(areas[j].size);
            EXPECT_TRUE(a1 <= b0 || b1 <= a0) << areas[i].id << " overlaps " << areas[j].id;
        }
}

TEST(ParamMap, FindParamReturnsTheFirstOfEqualNames) {
    const Param* rate = find_param(map(), "snPartial", "Rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->o, 29u);
    const Param* sw = find_param(map(), "vocal", "Switch");
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->o, 5u);
    EXPECT_EQ(find_param(map(), "vocal", "No Such Name"), nullptr);
    // The case of the letters counts in a search by name.
    EXPECT_EQ(find_param(map(), "vocal", "switch"), nullptr);
}

TEST(ParamMap, NameParametersHaveAnEmptyRange) {
    const Param* name = find_param(map(), "progCommon", "Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->lo, 0);
    EXPECT_EQ(name->hi, 0);
    EXPECT_EQ(name->len, 12u);
}

TEST(ParamMap, LookupsByIdAndKey) {
    // Drum ids count from 0 and their labels from 36, so dk36 is key 72 and the last one.
    // find_area answers an unknown id with null, whereas area_by_id ends the process.
    EXPECT_EQ(find_area(map(), "dk36")->label, "Drum key 72");
    EXPECT_EQ(find_area(map(), "dk37"), nullptr);
    EXPECT_EQ(block_of(map(), area_by_id(map(), "an")).title, "Analog Synth Tone");
    EXPECT_TRUE(is_program_area(area_by_id(map(), "prog")));
    EXPECT_FALSE(is_program_area(area_by_id(map(), "setup")));
    EXPECT_FALSE(is_program_area(area_by_id(map(), "sys")));
}

// A load holds nothing of an earlier one: the next load gives the same map
// again, whatever was done to the map an earlier load gave.
TEST(ParamMap, EachLoadParsesAfresh) {
    // What a map says, as one comparable text per area and per parameter.
    const auto content = [](const ParamMap& m) {
        std::vector<std::string> lines;
        for (const auto& a : m.areas)
            lines.push_back(a.id + " " + a.block + " " + a.label + " " + hex(a.address) + " " + std::to_string(a.size));
        // Sorts the blocks by key, so the comparison does not depend on the order in which the map
        // walks its blocks.
        std::map<std::string, const Block*> blocks;
        for (const auto& [key, block] : m.blocks) blocks[key] = &block;
        for (const auto& [key, block] : blocks)
            for (const auto& p : block->params)
                lines.push_back(key + " " + block->title + " " + std::to_string(block->len) + " " + p.n + " " +
                                std::to_string(p.o) + " " + std::to_string(p.lo) + ".." + std::to_string(p.hi));
        return lines;
    };
    const auto expected = content(map());
    ASSERT_EQ(map().areas.size(), 66u);

    // Changes a label, the number of areas, a parameter list and the set of blocks. If loads
    // shared any of these, the load at the end would show it.
    ParamMap changed = load_param_map();
    EXPECT_EQ(content(changed), expected);
    changed.areas.front().label = "Changed";
    changed.areas.pop_back();
    changed.blocks.at("analog").params.clear();
    changed.blocks.erase("setup");

    EXPECT_EQ(content(load_param_map()), expected);
}

TEST(ParamMap, AddressTexts) {
    // Digit pairs in either case; "+F" reads as F; a pair that is not hexadecimal is 0.
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"19702E00", "19 70 2E 00"},
        {"19702e00", "19 70 2E 00"},
        {"19+F2E00", "19 0F 2E 00"},
        {"19ZZ2E00", "19 00 2E 00"},
        {"19702E00FF", "19 70 2E 00"},
    };
    for (const auto& c : cases) {
        std::string areas = "\"drumPartial\":[\"" + std::string(c.text) + "\"";
        // Fills the list up to the 37 entries that the drum keys need; a shorter list would end
        // the process before the address could be looked at. The text under test comes first and
        // so becomes dk0.
        for (int i = 1; i < 37; ++i) areas += ",\"19702E00\"";
        areas += "]";
        // Replace the drum key list of the small document with this one.
        std::string doc = small_document();
        // The opening bracket tells the area list from the block of the same name, which opens
        // with a brace. The replaced piece runs to the closing bracket inclusive, as the new text
        // brings its own.
        auto at = doc.find("\"drumPartial\":[\"19702E00\"");
        auto end = doc.find(']', at);
        doc.replace(at, end - at + 1, areas);
        ParamMap m = load_param_map_from(doc);
        EXPECT_EQ(hex(area_by_id(m, "dk0").address), c.bytes) << c.text;
    }
}

TEST(ParamMap, MalformedSlotListsBecomeEmpty) {
    // Four shapes: a proper list is kept, a list with a number for a name and a plain number both
    // become empty lists, an array directly under an effect is filed as "all", and a string leaves
    // the effect without types.
    ParamMap m = load_param_map_from(small_document(
        "", "\"efx1\":{\"1\":[{\"n\":\"Level\",\"lo\":0,\"hi\":127}],\"2\":[{\"n\":5}],\"3\":7},"
            "\"delay\":[{\"n\":\"Type\",\"lo\":0,\"hi\":1,\"ch\":[\"SINGLE\",\"PAN\"]}],\"reverb\":\"x\""));
    EXPECT_EQ(m.fx.at("efx1").at("1").size(), 1u);
    EXPECT_TRUE(m.fx.at("efx1").at("2").empty());
    EXPECT_TRUE(m.fx.at("efx1").at("3").empty());
    EXPECT_EQ(m.fx.at("delay").at("all").at(0).ch.at(1), "PAN");
    EXPECT_TRUE(m.fx.at("reverb").empty());
}

using ParamMapDeathTest = ::testing::Test;

// Each document is the good one with a single edit, so the report can be traced to that edit.
// Unreadable JSON or a lacking member reports params.json, an absent block or area key reports the
// key, and too few areas or address digits report an index.
TEST_F(ParamMapDeathTest, BrokenDocumentsStopWithTheirReport) {
    struct Case {
        std::string doc;
        const char* report;
    };
    std::string good = small_document();
    std::string no_setup = good;
    // The brace after the key picks the block and leaves the area list of the same name alone.
    no_setup.replace(no_setup.find("\"setup\":{"), 9, "\"setuq\":{");
    std::string no_part_areas = good;
    no_part_areas.replace(no_part_areas.find("\"part\":[\""), 8, "\"parq\":[");
    std::string short_parts = good;
    // Removes the first of four part addresses; the three that are left are one too few.
    short_parts.replace(short_parts.find("\"part\":[\"18002000\","), 19, "\"part\":[");
    std::string missing_o = good;
    missing_o.replace(missing_o.find("{\"o\":0,"), 7, "{");
    std::string short_address = good;
    // Six digits give three address bytes, so reading the fourth runs past the end.
    short_address.replace(short_address.find("\"19015000\""), 10, "\"190150\"");
    const Case cases[] = {
        {"{not json", "params.json"},
        {"{\"blocks\":{}}", "params.json"},
        {missing_o, "params.json"},
        {no_setup, "no entry found for key"},
        {no_part_areas, "no entry found for key"},
        {short_parts, "index out of bounds"},
        {short_address, "index out of bounds"},
    };
    // Each load runs in a child process, so its exit does not end the loop. The report is matched
    // as a pattern against what the child wrote to stderr.
    for (const auto& c : cases)
        EXPECT_EXIT(load_param_map_from(c.doc), ::testing::ExitedWithCode(101), c.report) << c.report;
}

TEST_F(ParamMapDeathTest, MissingKeysStop) {
    EXPECT_EXIT(find_param(map(), "noSuchBlock", "Rate"), ::testing::ExitedWithCode(101), "no entry found for key");
    EXPECT_EXIT(area_by_id(map(), "dk99"), ::testing::ExitedWithCode(101), "instance");
}
