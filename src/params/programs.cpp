/*
 * Translates between bank and program numbers, their labels and the select bytes held in the Setup
 * area. One table describes the banks, and both the labels and the Setup lookup draw on it. Bank
 * and program numbers count from 0, while labels count programs from 1.
 */
#include "params/programs.hpp"

#include <cstdio>
#include <iterator>

namespace params {

namespace {

// Indexed by bank number. Two neighbouring banks share a select LSB and split its 128 program
// numbers at 64.
constexpr BankInfo banks[bank_count] = {
    {'A', "Preset A", 64, 0}, {'B', "Preset B", 64, 64}, {'C', "Preset C", 65, 0}, {'D', "Preset D", 65, 64},
    {'E', "User E", 0, 0},    {'F', "User F", 0, 64},    {'G', "User G", 1, 0},    {'H', "User H", 1, 64},
};

}  // namespace

// Wraps instead of failing: bank 9 gives the entry of bank 1.
const BankInfo& bank_info(unsigned bank) { return banks[bank % bank_count]; }

std::string program_label(unsigned bank, unsigned program) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%c%02u", bank_info(bank).letter, (program % programs_per_bank) + 1);
    return buffer;
}

std::optional<std::pair<unsigned, unsigned>> parse_program_label(std::string_view label) {
    if (label.size() != 3) return std::nullopt;
    // Clearing this bit folds lower case to upper, so 'e' becomes 'E'; the range check then
    // refuses other characters.
    const char letter = char(label[0] & ~0x20);
    if (letter < 'A' || letter >= char('A' + bank_count)) return std::nullopt;
    if (label[1] < '0' || label[1] > '9' || label[2] < '0' || label[2] > '9') return std::nullopt;
    const unsigned number = unsigned(label[1] - '0') * 10 + unsigned(label[2] - '0');
    if (number < 1 || number > programs_per_bank) return std::nullopt;
    return std::pair{unsigned(letter - 'A'), number - 1};
}

std::optional<std::pair<unsigned, unsigned>> setup_to_program(const ProgramImage& image) {
    const auto* setup = image.get("setup");
    // The three select bytes occupy offsets 4 to 6, so at least 7 bytes are needed.
    if (!setup || setup->size() < setup_select_offset + 3) return std::nullopt;
    const uint8_t lsb = (*setup)[setup_select_offset + 1];
    const uint8_t pc = (*setup)[setup_select_offset + 2];
    // The bank whose select and program range hold them.
    for (unsigned b = 0; b < std::size(banks); ++b)
        if (banks[b].select_lsb == lsb && pc >= banks[b].program_offset && pc < banks[b].program_offset + programs_per_bank)
            return std::pair{b, unsigned(pc - banks[b].program_offset)};
    return std::nullopt;
}

}  // namespace params
