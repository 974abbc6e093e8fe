#pragma once
// The library's own work on program files: the program's name bytes changed
// inside a file, everything else in it kept as it was.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

#include "library/library.hpp"

namespace library {

// The part of safe_file_stem every file name needs: refused and control
// characters as "_", at most 64 bytes (never inside a UTF-8 sequence),
// no trailing dots or spaces; empty when nothing is left.
std::string cleaned_file_stem(std::string_view name);

// The program areas of a file's bytes, as read_program_file reads a file.
ProgramFile program_from_bytes(std::span<const uint8_t> bytes, const params::ParamMap& map);

// The file's bytes with the program name (Program Common's name) set to
// `name`: each data set carrying name bytes is built afresh with them (and a
// fresh checksum), all other bytes stay; a file without the name's bytes gets
// a data set of them at its end. `image` is the file's program, read before.
std::vector<uint8_t> with_program_name(std::span<const uint8_t> file, params::ProgramImage image,
                                       const params::ParamMap& map, std::string_view name);

}  // namespace library
