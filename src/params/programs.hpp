#pragma once
// The unit's programs: eight banks of 64, how each is selected, and how they
// are named ("A01" … "H64").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "params/program_image.hpp"

namespace params {

struct BankInfo {
    char letter;
    const char* combo;  // "Preset A" ... "User H"
    uint8_t select_lsb;
    uint8_t program_offset;
};
inline constexpr unsigned bank_count = 8;
inline constexpr unsigned programs_per_bank = 64;
const BankInfo& bank_info(unsigned bank);
// "A01" ... "H64".
std::string program_label(unsigned bank, unsigned program);
// "E05" (or "e05") as bank and program; nothing for anything else.
std::optional<std::pair<unsigned, unsigned>> parse_program_label(std::string_view label);
// The banks the user stores into (E to H); A to D hold the presets.
inline constexpr unsigned first_user_bank = 4;
inline bool is_user_bank(unsigned bank) { return bank >= first_user_bank && bank < bank_count; }

// The Setup area's program select bytes (bank select MSB, LSB, program
// change) start at this offset.
inline constexpr size_t setup_select_offset = 4;
// Bank and program named by the Setup area, when it names a known bank.
std::optional<std::pair<unsigned, unsigned>> setup_to_program(const ProgramImage& image);

}  // namespace params
