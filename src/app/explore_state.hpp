#pragma once
// What the Explore panel keeps between frames: the rounds of variations, the
// auditioned tile, the morph's other sound and the randomizer's settings
// (app/explore_view.hpp does the work).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/explore.hpp"
#include "params/program_image.hpp"

namespace app {

enum class ExploreMode { vary, morph, randomize };

// What exploring may change: the whole program, one part's tone, one drum key.
enum class ExploreScope { program, digital1, digital2, analog, drums, drum_key };

inline constexpr size_t variations_per_round = 8;
inline constexpr size_t likes_at_most = 3;

struct ExploreRound {
    params::ProgramImage base;                 // the sound the round was made from
    std::vector<params::ProgramImage> tiles;   // eight
    std::vector<std::vector<model::Change>> changes;
    uint64_t seed = 0;
    model::Amount amount = model::Amount::medium;
    std::set<size_t> liked;
    bool bred = false;
};

struct ExploreView {
    bool open = false;
    ExploreMode mode = ExploreMode::vary;
    ExploreScope scope = ExploreScope::program;
    model::Amount amount = model::Amount::medium;
    model::Locks locks;
    // The seed of the next round or randomization; a new one after each use
    // unless the user typed one.
    uint64_t seed = 1;
    bool seed_typed = false;
    std::string seed_text;

    // Variations: the rounds so far (the last one shown), and the tile on the unit.
    std::vector<ExploreRound> rounds;
    std::optional<size_t> auditioned;
    // The label of what Explore last sent to play: Keep keeps only that
    // (not a library program clicked since).
    std::string playing_label;

    // Morph: the other sound and where the slider stands.
    std::optional<params::ProgramImage> morph_b;
    std::string morph_b_label;
    float morph_t = 0.0f;

    // Randomize: how far, and the last result's seed.
    float random_amount = 0.3f;
    std::optional<uint64_t> randomized_with;
};

}  // namespace app
