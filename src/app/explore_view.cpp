/*
 * Carries the Explore panel's actions to the session. The panel's chosen scope is turned into a
 * model scope afresh for each action, so a change of scope or drum key counts from the next one.
 * Opening, varying, breeding and randomizing then bring the seed field in line with the session's
 * seed; a morph leaves the field alone.
 */
#include "app/explore_view.hpp"

#include <imgui.h>

#include <cstdlib>

#include "app/editor_app.hpp"

namespace app {

const char* amount_label(model::Amount amount) {
    switch (amount) {
        case model::Amount::none: return "None";
        case model::Amount::small: return "Small";
        case model::Amount::medium: return "Medium";
        case model::Amount::wild: return "Wild";
    }
    return "";
}

std::string seed_text(uint64_t seed) { return std::to_string(seed); }

model::Scope explore_scope(const EditorApp& app) {
    const auto& map = *app.session.params;
    switch (app.explore.scope) {
        case ExploreScope::program: return model::whole_program();
        case ExploreScope::digital1: return model::tone_scope(map, model::Tone::digital1);
        case ExploreScope::digital2: return model::tone_scope(map, model::Tone::digital2);
        case ExploreScope::analog: return model::tone_scope(map, model::Tone::analog);
        case ExploreScope::drums: return model::tone_scope(map, model::Tone::drums);
        // One drum key is a scope of a single area named after its index: key 5 gives "dk5".
        case ExploreScope::drum_key: {
            model::Scope scope;
            scope.areas.push_back("dk" + std::to_string(app.selected_drum_key));
            return scope;
        }
    }
    return model::whole_program();
}

void open_explore(EditorApp& app) {
    // Opening an open panel does nothing, so exploring is not started a second time over a running
    // one.
    if (app.explore.open) return;
    app.explore.open = true;
    session::start_exploring(app.session);
    sync_seed_text(app);
}

void close_explore(EditorApp& app) {
    app.explore.open = false;
    session::stop_exploring(app.session);
}

void sync_seed_text(EditorApp& app) {
    const std::string& text = app.explore.seed_text;
    const uint64_t seed = app.session.explore.seed;
    const uint64_t shown = text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
    // Compares numbers, not text: "007" stays as typed while the seed is 7, but becomes "8" when
    // the seed is 8. Empty text reads as 0 and stays empty only for seed 0.
    if (shown != seed || (text.empty() && seed != 0)) app.explore.seed_text = seed_text(seed);
}

void vary_round(EditorApp& app) {
    session::vary_round(app.session, explore_scope(app));
    sync_seed_text(app);
}

void breed_round(EditorApp& app) {
    session::breed_round(app.session, explore_scope(app));
    sync_seed_text(app);
}

void set_morph(EditorApp& app, float t) { session::set_morph(app.session, t, explore_scope(app)); }

void randomize_now(EditorApp& app) {
    session::randomize_now(app.session, explore_scope(app));
    sync_seed_text(app);
}

void explore_keys(EditorApp& app) {
    if (!app.explore.open || app.session.explore.mode != ExploreMode::vary || ImGui::GetIO().WantTextInput ||
        ImGui::GetIO().KeyCtrl)
        return;
    // Tile 0 is key '1', tile 1 is key '2'. The false turns key repeat off, so a held key
    // auditions once.
    for (size_t i = 0; i < variations_per_round; ++i)
        if (ImGui::IsKeyPressed(int('1' + i), false)) session::audition_tile(app.session, i);
}

}  // namespace app
