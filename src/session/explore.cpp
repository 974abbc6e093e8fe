/*
 * Drives exploring: it makes candidate sounds from the user's sound, lets one play on the unit as
 * an audition, and turns it into the user's sound only when kept. Rounds form a stack whose last
 * entry is the one shown. Each successful audition or preview records its label in playing_label,
 * and plays_explored compares that with the label now playing to tell Explore's own sounds from
 * others. New material is made from the edited sound or from liked tiles, not from whatever
 * happens to be playing.
 */
#include "session/explore.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "session/session.hpp"

namespace session {

namespace {

// The seed for this action; the next one is offered after it.
uint64_t take_seed(Exploration& explore) {
    // The seed moves on as soon as it is taken, so the caller must use the returned value, not
    // explore.seed, for the result and its status text.
    const uint64_t used = explore.seed;
    explore.seed = next_seed(used);
    return used;
}

ExploreRound make_round(const Session& session, params::ProgramImage base, std::vector<params::ProgramImage> tiles,
                        uint64_t seed, bool bred) {
    ExploreRound round;
    round.base = std::move(base);
    round.tiles = std::move(tiles);
    round.seed = seed;
    round.amount = session.explore.amount;
    round.bred = bred;
    // Runs after the moves above, hence round.base and not the emptied parameter. changes[i]
    // belongs to tiles[i].
    for (const auto& tile : round.tiles)
        round.changes.push_back(model::biggest_changes(*session.params, round.base, tile, 3));
    return round;
}

// The sound exploring starts from: the user's, also while another plays.
params::ProgramImage users_sound(const Session& session) { return session.sound.edited_sound(); }

// B of the blend; the slider starts again at A.
void choose_morph_b(Session& session, params::ProgramImage b, std::string label) {
    // Nothing is sent to the unit here; it follows once set_morph is called. morph_b stays set
    // from then on, which set_morph requires.
    Exploration& explore = session.explore;
    explore.morph_b = std::move(b);
    explore.morph_b_label = std::move(label);
    explore.morph_t = 0.0f;
    explore.mode = ExploreMode::morph;
    session.sound.set_status(params::StatusKind::plain,
                             "B is " + explore.morph_b_label + ": move the slider to blend your sound with it.");
}

// Guards the functions that take a tile index. The empty check comes first because back() on an
// empty vector is undefined.
bool shows_tile(const Exploration& explore, size_t index) {
    return !explore.rounds.empty() && index < explore.rounds.back().tiles.size();
}

// Other tiles are shown now (a tile of the round before plays on, named with
// its round): the status says what came.
void show_new_round(Session& session, const std::string& what) {
    session.sound.set_status(params::StatusKind::plain,
                             what + " (seed " + std::to_string(session.explore.rounds.back().seed) +
                                 "): click one or press 1-8 to hear it.");
}

// "variation 3", and "of round 2" when another round is shown.
std::string tile_name(const Exploration& explore) {
    // The caller must have checked that auditioned is set. Tiles count from 0 and get 1 added;
    // auditioned_round already counts from 1, so it equals rounds.size() exactly when the tile's
    // round is the one shown.
    std::string name = "variation " + std::to_string(*explore.auditioned + 1);
    if (explore.auditioned_round != explore.rounds.size())
        name += " of round " + std::to_string(explore.auditioned_round);
    return name;
}

}  // namespace

// The remainder keeps seeds below 1000000000, at most nine digits.
uint64_t next_seed(uint64_t seed) { return model::seed_after(seed) % 1000000000ull; }

// The label is the only link between the audition and Explore, so code that starts an audition
// here must store the label in playing_label on success.
bool plays_explored(const Session& session) {
    return session.sound.auditioning() && session.sound.audition_label() == session.explore.playing_label;
}

std::string playing_label(const Session& session) {
    const Exploration& explore = session.explore;
    if (!session.sound.auditioning()) return {};
    // A tile's stored label lacks its round, so the name is built afresh here and gains "of round
    // 1" once round 2 is shown. Blends and randomizations use their label as it is.
    if (plays_explored(session) && explore.mode == ExploreMode::vary && explore.auditioned) return tile_name(explore);
    return session.sound.audition_label();
}

void start_exploring(Session& session) {
    Exploration& explore = session.explore;
    // Coming back to exploring keeps the running seed, so the series goes on instead of starting
    // at random again.
    if (explore.seeded) return;
    explore.seeded = true;
    std::random_device device;
    // Two draws fill the upper and lower 32 bits before next_seed shortens the result.
    explore.seed = next_seed((uint64_t(device()) << 32) ^ device());
}

void stop_exploring(Session& session) {
    // Rounds, likes and the blend's B stay, so exploring can be taken up again where it was.
    session.explore.auditioned.reset();
    if (session.sound.auditioning()) session.sound.end_audition();
}

void vary_round(Session& session, const model::Scope& scope) {
    Exploration& explore = session.explore;
    const uint64_t seed = take_seed(explore);
    // The base must be copied before it is moved into the round below, because model::vary reads
    // it in between. auditioned is left alone: a tile of an earlier round may still be playing.
    params::ProgramImage base = users_sound(session);
    auto tiles = model::vary(*session.params, base, scope, explore.locks, explore.amount, seed, variations_per_round);
    explore.rounds.push_back(make_round(session, std::move(base), std::move(tiles), seed, false));
    show_new_round(session, "Eight variations of your sound");
}

void breed_round(Session& session, const model::Scope& scope) {
    Exploration& explore = session.explore;
    // Without a liked tile there are no parents, and returning here also leaves the seed unused.
    if (explore.rounds.empty() || explore.rounds.back().liked.empty()) return;
    const ExploreRound& shown = explore.rounds.back();
    std::vector<params::ProgramImage> parents;
    // liked is an ordered set, so parents go in by tile number, not by the order of the clicks;
    // the same likes give the same list.
    for (size_t i : shown.liked) parents.push_back(shown.tiles[i]);
    const uint64_t seed = take_seed(explore);
    auto tiles = model::breed(*session.params, parents, scope, explore.locks, explore.amount, seed, variations_per_round);
    // shown refers into rounds, which push_back may reallocate. make_round takes its own copy of
    // the base before that happens; shown must not be used after this line. Keeping the same base
    // means changes are still measured against the sound the series began with.
    explore.rounds.push_back(make_round(session, shown.base, std::move(tiles), seed, true));
    show_new_round(session, "Eight from the tiles you liked");
}

void back_round(Session& session) {
    Exploration& explore = session.explore;
    // The first round is never removed.
    if (explore.rounds.size() < 2) return;
    explore.rounds.pop_back();
    // A later round will reuse the removed round's number, so a remembered tile could otherwise be
    // named as part of the wrong round.
    explore.auditioned.reset();
    // Ending an audition says so once the unit holds the sound again.
    if (session.sound.auditioning())
        session.sound.end_audition();
    else
        session.sound.set_status(params::StatusKind::plain, "Round " + std::to_string(explore.rounds.size()) + " again.");
}

void audition_tile(Session& session, size_t index) {
    Exploration& explore = session.explore;
    if (!shows_tile(explore, index)) return;
    // What the sound never read stays unread: it is neither varied on the unit nor shown.
    if (session.sound.audition(explore.rounds.back().tiles[index], "variation " + std::to_string(index + 1),
                               &session.sound.sound_known())) {
        // Set only when the audition was accepted; after a refusal these fields still describe
        // what was sent before.
        explore.auditioned = index;
        explore.auditioned_round = explore.rounds.size();
        explore.playing_label = session.sound.audition_label();
    }
}

void toggle_like(Session& session, size_t index) {
    Exploration& explore = session.explore;
    if (!shows_tile(explore, index)) return;
    auto& liked = explore.rounds.back().liked;
    // Erasing comes first so that a like can be taken back at the limit. With 0, 2 and 5 liked,
    // tile 7 is ignored, while tile 2 leaves 0 and 5.
    if (liked.erase(index)) return;
    if (liked.size() < likes_at_most) liked.insert(index);
}

void keep_explored(Session& session) {
    Exploration& explore = session.explore;
    // Only what Explore itself plays: a library program auditioned since is not a variation.
    if (!plays_explored(session)) return;
    std::string label = "Explore";
    if (explore.mode == ExploreMode::vary && explore.auditioned) {
        // Must be read before auditioned is reset below. The capital makes "variation 3" fit as
        // the name of the undo step.
        label = tile_name(explore);
        label[0] = 'V';
    }
    else if (explore.mode == ExploreMode::morph)
        label = "Blend with " + explore.morph_b_label;
    else if (explore.mode == ExploreMode::randomize)
        label = "Randomize";
    session.sound.keep_audition_as_edit(label);
    explore.auditioned.reset();
    // The kept sound is now A of the blend, so the slider returns to A.
    explore.morph_t = 0.0f;
    session.sound.set_status(params::StatusKind::success, label + " is your sound now (Ctrl+Z goes back).");
}

void morph_from_compare(Session& session) {
    // Without a Compare reference, the B chosen earlier stays.
    if (!session.sound.compare_reference()) return;
    choose_morph_b(session, *session.sound.compare_reference(), "the stored sound");
}

void morph_from_tile(Session& session, size_t index) {
    Exploration& explore = session.explore;
    if (!shows_tile(explore, index)) return;
    // B is a copy of the tile, so it outlives the round when back_round removes it.
    choose_morph_b(session, explore.rounds.back().tiles[index], "variation " + std::to_string(index + 1));
}

void morph_from_library(Session& session, int64_t id) {
    const auto& library = session.library.library;
    if (!library) return;
    const auto entry = library->entry(id);
    const auto file = library->program(id);
    // The entry supplies the name and the file the sound; if either is missing, B and the mode
    // stay as they were.
    if (!entry || !file.image) return;
    choose_morph_b(session, *file.image, "\"" + entry->name + "\"");
}

void set_morph(Session& session, float t, const model::Scope& scope) {
    Exploration& explore = session.explore;
    if (!explore.morph_b) return;
    // Stored even if the preview below is refused, so the slider stays where it was put. Each move
    // blends afresh from A and B, so moves do not add up.
    explore.morph_t = std::clamp(t, 0.0f, 1.0f);
    // A is the user's sound, also while a blend plays (it waits aside then).
    const auto blend =
        model::morph(*session.params, users_sound(session), *explore.morph_b, explore.morph_t, scope, explore.locks);
    char label[96];
    // Rounded to whole percent: 0.404 shows as 40 %.
    std::snprintf(label, sizeof label, "the blend at %d %%", int(std::lround(explore.morph_t * 100.0f)));
    if (session.sound.preview(blend, label, &session.sound.sound_known())) {
        explore.playing_label = session.sound.audition_label();
        session.sound.set_status(params::StatusKind::plain, "Playing " + explore.playing_label + ".");
    }
}

void randomize_now(Session& session, const model::Scope& scope) {
    Exploration& explore = session.explore;
    // The seed is used up even when the audition is refused. Each run starts from the user's
    // sound, so repeated runs do not pile up.
    const uint64_t seed = take_seed(explore);
    const auto result =
        model::randomize(*session.params, users_sound(session), scope, explore.locks, explore.random_amount, seed);
    if (session.sound.audition(result, "the randomization with seed " + std::to_string(seed),
                               &session.sound.sound_known())) {
        // explore.seed has already moved on, so the seed behind the playing result is kept
        // separately.
        explore.randomized_with = seed;
        explore.playing_label = session.sound.audition_label();
    }
}

}  // namespace session
