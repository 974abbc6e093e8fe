#pragma once
// The parts of the bottom bar that need no drawing: the on-screen keyboard's
// keys and width, the thru activity light and the peak meter's bars.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/style.hpp"

namespace app {

inline constexpr size_t white_key_count = 15;
inline constexpr size_t black_key_count = 10;
inline constexpr float keyboard_height = 66.0f;

struct KeyboardKey {
    float x0, y0, x1, y1;
    uint8_t note;
    bool black;
};
// The white keys first (left to right), then the black keys.
using KeyboardKeys = std::array<KeyboardKey, white_key_count + black_key_count>;

// Two octaves and the top C from C(octave), over an area at (left, top).
KeyboardKeys keyboard_keys(float left, float top, float width, int octave);
// The note of the key under the point; black keys win where they overlap.
std::optional<uint8_t> key_at(const KeyboardKeys& keys, float x, float y);
// The keyboard's width when `available` is left in the row and `reserved` is
// needed by what follows it: between 300 and 760.
float keyboard_width(float available, float reserved);

// The activity light: off (no port chosen), not open, just active, idle.
Rgb thru_light_colour(bool port_chosen, bool port_open, std::optional<std::chrono::milliseconds> since_activity);

// A meter side after a frame: the new peak, or the old level decayed.
float meter_decay(float level, float peak);
struct MeterBar {
    float fraction;  // of the bar's height, 0-1 over -48...0 dB
    Rgb colour;
};
MeterBar meter_bar(float level);

}  // namespace app
