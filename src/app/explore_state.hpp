#pragma once
// What the Explore panel keeps between frames apart from the session's rounds
// (session/explore.hpp): whether it is open, what it explores, the seed field.
#include <cstddef>
#include <string>

#include "session/explore.hpp"

namespace app {

using session::ExploreMode;
using session::ExploreRound;
using session::likes_at_most;
using session::variations_per_round;

// What exploring may change: the whole program, one part's tone, one drum key.
enum class ExploreScope { program, digital1, digital2, analog, drums, drum_key };

struct ExploreView {
    bool open = false;
    ExploreScope scope = ExploreScope::program;
    // The seed field's text: the session's next seed unless the user is typing one.
    std::string seed_text;
    // How many rounds there were when the panel last brought the shown one
    // into view: a new round (or the one before, after Back) scrolls there.
    size_t rounds_in_view = 0;
};

}  // namespace app
