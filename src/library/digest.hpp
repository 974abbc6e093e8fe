#pragma once
// SHA-256, for telling programs apart by their bytes.
#include <cstdint>
#include <span>
#include <string>

namespace library {

// The digest of the bytes as 64 lower-case hex digits.
std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace library
