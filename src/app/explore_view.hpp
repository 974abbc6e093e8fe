#pragma once
// The Explore panel's state and what it does, apart from drawing: rounds of
// variations to audition, like and breed from; a slider between the current
// sound and another; randomizing within limits. Every result comes from a
// seed the panel shows. What the unit hears goes through the sound's
// auditioning, so only bytes that differ are sent, and leaving the panel
// plays the current sound again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/explore.hpp"
#include "params/program_image.hpp"

namespace app {

struct EditorApp;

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

model::Scope explore_scope(const EditorApp& app);
const char* amount_label(model::Amount amount);
std::string seed_text(uint64_t seed);

void open_explore(EditorApp& app);
// Leaving: the unit plays the current sound again.
void close_explore(EditorApp& app);

// Variations of the current sound (a new round).
void vary_round(EditorApp& app);
// The next round from the liked tiles of the shown one.
void breed_round(EditorApp& app);
// The round before.
void back_round(EditorApp& app);
// Tile `index` (0-7) of the shown round plays on the unit.
void audition_tile(EditorApp& app, size_t index);
void toggle_like(EditorApp& app, size_t index);
// The auditioned sound (tile, blend or randomization) becomes the current
// sound: one undo step.
void keep_explored(EditorApp& app);

// Morph: B from the Compare reference, a tile, or a library entry.
void morph_from_compare(EditorApp& app);
void morph_from_tile(EditorApp& app, size_t index);
void morph_from_library(EditorApp& app, int64_t id);
// The slider moved: the unit follows the blend.
void set_morph(EditorApp& app, float t);

// A randomization of the current sound at the panel's amount, auditioned.
void randomize_now(EditorApp& app);

// Keys 1-8 audition tiles while the panel is open and no field has the keyboard.
void explore_keys(EditorApp& app);

}  // namespace app
