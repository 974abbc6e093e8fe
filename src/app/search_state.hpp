#pragma once
// What the parameter search keeps between frames (the editor holds it).
#include <chrono>
#include <cstddef>
#include <string>

namespace app {

// The search field's state between frames.
struct SearchField {
    bool open = false;
    bool focus = false;  // the field takes the keyboard when next drawn
    std::string text;
    size_t selected = 0;
};

// The control the last search led to, outlined until `until`.
struct Highlight {
    std::string area;
    size_t offset = 0;
    std::chrono::steady_clock::time_point until;
    bool scrolled = false;
};

}  // namespace app
