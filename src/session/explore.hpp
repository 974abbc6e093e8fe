#pragma once
// Exploring the user's sound: rounds of variations to audition, like and breed
// from; a blend between the sound and another; randomizing within limits.
// Every result comes from a seed, so the same seed on the same sound gives the
// same result. What the unit hears goes through the sound's auditioning (only
// bytes that differ are sent; bytes never read are neither varied nor sent),
// and what Explore plays is kept as the user's sound only on Keep.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/explore.hpp"
#include "params/program_image.hpp"

namespace session {

struct Session;

enum class ExploreMode { vary, morph, randomize };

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

struct Exploration {
    ExploreMode mode = ExploreMode::vary;
    model::Amount amount = model::Amount::medium;
    model::Locks locks;
    // The seed of the next round or randomization: a new one after each use.
    uint64_t seed = 1;
    bool seeded = false;  // the first seed is a random one

    // Variations: the rounds so far (the last one shown), and the tile on the
    // unit with the number of its round (1 for the first; a tile plays on
    // while the next round is made).
    std::vector<ExploreRound> rounds;
    std::optional<size_t> auditioned;
    size_t auditioned_round = 0;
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

// The seed after `seed`: the next one offered, short enough to type.
uint64_t next_seed(uint64_t seed);

// Whether what the unit plays is Explore's own: the tile, blend or
// randomization it sent last (not a library program auditioned since).
bool plays_explored(const Session& session);
// What plays on the unit, as the panel says it: "variation 3" ("variation 3
// of round 1" while another round is shown), "the blend at 40 %", a library
// program's name; "" while the user's sound plays.
std::string playing_label(const Session& session);

// Exploring begins (the first time with a random seed).
void start_exploring(Session& session);
// Exploring ends: the unit plays the user's sound again.
void stop_exploring(Session& session);

// Variations of the user's sound within `scope` (a new round).
void vary_round(Session& session, const model::Scope& scope);
// The next round from the liked tiles of the shown one.
void breed_round(Session& session, const model::Scope& scope);
// The round before.
void back_round(Session& session);
// Tile `index` (0-7) of the shown round plays on the unit.
void audition_tile(Session& session, size_t index);
void toggle_like(Session& session, size_t index);
// What Explore plays (tile, blend or randomization) becomes the user's sound:
// one undo step ("Variation 3", "Variation 3 of round 1", "Blend with …",
// "Randomize"). Nothing when what plays is not Explore's.
void keep_explored(Session& session);

// Morph: B from the Compare reference, a tile, or a library entry.
void morph_from_compare(Session& session);
void morph_from_tile(Session& session, size_t index);
void morph_from_library(Session& session, int64_t id);
// The slider moved: the unit follows the blend.
void set_morph(Session& session, float t, const model::Scope& scope);

// A randomization of the user's sound at the set amount, auditioned.
void randomize_now(Session& session, const model::Scope& scope);

}  // namespace session
