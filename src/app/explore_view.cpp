#include "app/explore_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "app/editor_app.hpp"

namespace app {

namespace {

// The seed after `seed`: the next one the panel offers, short enough to type.
uint64_t next_seed(uint64_t seed) { return model::seed_after(seed) % 1000000000ull; }

// The seed for this action; the field then offers a fresh one.
uint64_t take_seed(ExploreView& view) {
    const uint64_t used = view.seed;
    view.seed = next_seed(used);
    view.seed_text = seed_text(view.seed);
    return used;
}

ExploreRound make_round(const EditorApp& app, params::ProgramImage base, std::vector<params::ProgramImage> tiles,
                        uint64_t seed, bool bred) {
    ExploreRound round;
    round.base = std::move(base);
    round.tiles = std::move(tiles);
    round.seed = seed;
    round.amount = app.explore.amount;
    round.bred = bred;
    for (const auto& tile : round.tiles)
        round.changes.push_back(model::biggest_changes(*app.session.params, round.base, tile, 3));
    return round;
}

// The sound exploring starts from: the current one, also while another plays.
params::ProgramImage current_sound(const EditorApp& app) { return app.session.sound.edited_sound(); }

// B of the blend; the slider starts again at A.
void choose_morph_b(ExploreView& view, params::ProgramImage b, std::string label) {
    view.morph_b = std::move(b);
    view.morph_b_label = std::move(label);
    view.morph_t = 0.0f;
    view.mode = ExploreMode::morph;
}

}  // namespace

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
    switch (app.explore.scope) {
        case ExploreScope::program: return model::whole_program();
        case ExploreScope::digital1: return model::tone_scope(*app.session.params, model::Tone::digital1);
        case ExploreScope::digital2: return model::tone_scope(*app.session.params, model::Tone::digital2);
        case ExploreScope::analog: return model::tone_scope(*app.session.params, model::Tone::analog);
        case ExploreScope::drums: return model::tone_scope(*app.session.params, model::Tone::drums);
        case ExploreScope::drum_key: {
            model::Scope scope;
            scope.areas.push_back("dk" + std::to_string(app.selected_drum_key));
            return scope;
        }
    }
    return model::whole_program();
}

void open_explore(EditorApp& app) {
    ExploreView& view = app.explore;
    if (view.open) return;
    view.open = true;
    if (view.seed_text.empty()) {
        std::random_device device;
        view.seed = next_seed((uint64_t(device()) << 32) ^ device());
        view.seed_text = seed_text(view.seed);
    }
}

void close_explore(EditorApp& app) {
    ExploreView& view = app.explore;
    view.open = false;
    view.auditioned.reset();
    if (app.session.sound.auditioning()) app.session.sound.end_audition();
}

void vary_round(EditorApp& app) {
    ExploreView& view = app.explore;
    const uint64_t seed = take_seed(view);
    params::ProgramImage base = current_sound(app);
    auto tiles = model::vary(*app.session.params, base, explore_scope(app), view.locks, view.amount, seed, variations_per_round);
    view.rounds.push_back(make_round(app, std::move(base), std::move(tiles), seed, false));
    view.auditioned.reset();
}

void breed_round(EditorApp& app) {
    ExploreView& view = app.explore;
    if (view.rounds.empty() || view.rounds.back().liked.empty()) return;
    const ExploreRound& shown = view.rounds.back();
    std::vector<params::ProgramImage> parents;
    for (size_t i : shown.liked) parents.push_back(shown.tiles[i]);
    const uint64_t seed = take_seed(view);
    auto tiles =
        model::breed(*app.session.params, parents, explore_scope(app), view.locks, view.amount, seed, variations_per_round);
    view.rounds.push_back(make_round(app, shown.base, std::move(tiles), seed, true));
    view.auditioned.reset();
}

void back_round(EditorApp& app) {
    ExploreView& view = app.explore;
    if (view.rounds.size() < 2) return;
    view.rounds.pop_back();
    view.auditioned.reset();
    if (app.session.sound.auditioning()) app.session.sound.end_audition();
}

void audition_tile(EditorApp& app, size_t index) {
    ExploreView& view = app.explore;
    if (view.rounds.empty() || index >= view.rounds.back().tiles.size()) return;
    // What the sound never read stays unread: it is neither varied on the unit nor shown.
    if (app.session.sound.audition(view.rounds.back().tiles[index], "variation " + std::to_string(index + 1),
                           &app.session.sound.sound_known())) {
        view.auditioned = index;
        view.playing_label = app.session.sound.audition_label();
    }
}

void toggle_like(EditorApp& app, size_t index) {
    ExploreView& view = app.explore;
    if (view.rounds.empty() || index >= view.rounds.back().tiles.size()) return;
    auto& liked = view.rounds.back().liked;
    if (liked.erase(index)) return;
    if (liked.size() < likes_at_most) liked.insert(index);
}

void keep_explored(EditorApp& app) {
    ExploreView& view = app.explore;
    // Only what Explore itself plays: a library program auditioned since is not a variation.
    if (!app.session.sound.auditioning() || app.session.sound.audition_label() != view.playing_label) return;
    std::string label = "Explore";
    if (view.mode == ExploreMode::vary && view.auditioned)
        label = "Variation " + std::to_string(*view.auditioned + 1);
    else if (view.mode == ExploreMode::morph)
        label = "Blend with " + view.morph_b_label;
    else if (view.mode == ExploreMode::randomize)
        label = "Randomize";
    app.session.sound.keep_audition_as_edit(label);
    view.auditioned.reset();
    view.morph_t = 0.0f;
    app.session.sound.set_status(params::StatusKind::success, label + " is your sound now (Ctrl+Z goes back).");
}

void morph_from_compare(EditorApp& app) {
    if (!app.session.sound.compare_reference()) return;
    choose_morph_b(app.explore, *app.session.sound.compare_reference(), "the stored sound");
}

void morph_from_tile(EditorApp& app, size_t index) {
    ExploreView& view = app.explore;
    if (view.rounds.empty() || index >= view.rounds.back().tiles.size()) return;
    choose_morph_b(view, view.rounds.back().tiles[index], "variation " + std::to_string(index + 1));
}

void morph_from_library(EditorApp& app, int64_t id) {
    const auto& library = app.session.library.library;
    if (!library) return;
    const auto entry = library->entry(id);
    const auto file = library->program(id);
    if (!entry || !file.image) return;
    choose_morph_b(app.explore, *file.image, "\"" + entry->name + "\"");
}

void set_morph(EditorApp& app, float t) {
    ExploreView& view = app.explore;
    if (!view.morph_b) return;
    view.morph_t = std::clamp(t, 0.0f, 1.0f);
    // A is the current sound, also while a blend plays (it waits aside then).
    const auto blend = model::morph(*app.session.params, current_sound(app), *view.morph_b, view.morph_t, explore_scope(app),
                                    view.locks);
    char label[96];
    std::snprintf(label, sizeof label, "the blend at %d %%", int(std::lround(view.morph_t * 100.0f)));
    if (app.session.sound.preview(blend, label, &app.session.sound.sound_known())) view.playing_label = app.session.sound.audition_label();
}

void randomize_now(EditorApp& app) {
    ExploreView& view = app.explore;
    const uint64_t seed = take_seed(view);
    const auto result = model::randomize(*app.session.params, current_sound(app), explore_scope(app), view.locks,
                                         view.random_amount, seed);
    if (app.session.sound.audition(result, "the randomization with seed " + seed_text(seed), &app.session.sound.sound_known())) {
        view.randomized_with = seed;
        view.playing_label = app.session.sound.audition_label();
    }
}

void explore_keys(EditorApp& app) {
    const ExploreView& view = app.explore;
    if (!view.open || view.mode != ExploreMode::vary || ImGui::GetIO().WantTextInput || ImGui::GetIO().KeyCtrl)
        return;
    for (size_t i = 0; i < variations_per_round; ++i)
        if (ImGui::IsKeyPressed(int('1' + i), false)) audition_tile(app, i);
}

}  // namespace app
