#pragma once
// The Explore panel's state and what it does, apart from drawing: rounds of
// variations to audition, like and breed from; a slider between the current
// sound and another; randomizing within limits. Every result comes from a
// seed the panel shows. What the unit hears goes through the sound's
// auditioning, so only bytes that differ are sent, and leaving the panel
// plays the current sound again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/explore_state.hpp"

namespace app {

struct EditorApp;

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
