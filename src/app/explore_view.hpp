#pragma once
// The Explore panel's work apart from drawing: the session's exploring
// (session/explore.hpp) within the scope the panel chose, the seed field kept
// in step with the session's next seed, and keys 1-8.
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
// The seed field shows the session's next seed (after each use a new one),
// unless the text already says it.
void sync_seed_text(EditorApp& app);

// Within the panel's scope: variations of the current sound (a new round),
// the next round from the liked tiles, the blend at `t`, a randomization.
void vary_round(EditorApp& app);
void breed_round(EditorApp& app);
void set_morph(EditorApp& app, float t);
void randomize_now(EditorApp& app);

// Keys 1-8 audition tiles while the panel is open and no field has the keyboard.
void explore_keys(EditorApp& app);

}  // namespace app
