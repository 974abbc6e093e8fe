// The Explore panel: variations to audition and breed, a slider between two
// sounds, randomizing within limits; beside the pages, so they and the
// keyboard stay in use.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "app/explore_view.hpp"
#include "app/library_view.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/pages.hpp"

namespace app {

namespace {

// Draws the panel anew each frame from two stores: app.session.explore holds the mode, the rounds
// with their likes, the locks, the seed and the B sound, and app.explore holds what only the view
// needs, such as the scope and the seed text. The mode pills and the keep row come first whatever
// the mode, then scope and seed, then the body of the chosen mode. The mode bodies read the
// settings drawn above them and pass the work to session and view functions. A sound being tried
// is an audition, which the keep row either keeps or ends.
constexpr Rgb explore_accent{0x6FB7FF};
constexpr Rgb liked_colour{0xFF6FA5};
// A tile: its number and heart in a column at the left, its three biggest
// changes beside them, a line each.
constexpr float tile_height = 62.0f;
// Three lines of 16 starting 7 below the tile's top end at 55, inside the tile height of 62; a
// fourth line or a taller font needs a taller tile.
constexpr float change_line = 16.0f;
constexpr float tile_pad = 8.0f;
constexpr float number_column = 24.0f;
constexpr float tile_gap = 8.0f;
constexpr float tile_rounding = 10.0f;
constexpr float small_text = 11.5f;
// The combo's index is cast straight to ExploreScope and back, so these names must stand in the
// order of that enum's values.
constexpr const char* scopes[] = {"Whole program", "Digital 1", "Digital 2",
                                  "Analog",        "Drums: all keys", "Drums: the selected key"};

// A name in the short words of a synth's own display: "Filter Env Att" for
// "Filter Env Attack Time".
std::string abbreviated(std::string name) {
    // Matching is case-sensitive and also hits inside longer words. "Partial " carries its
    // trailing space so that the number closes up: "Partial 1 Level" becomes "P1 Lvl".
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"Oscillator", "Osc"}, {"Envelope", "Env"}, {"Attack", "Att"},    {"Decay", "Dec"},
        {"Sustain", "Sus"},    {"Release", "Rel"},  {"Resonance", "Reso"}, {"Frequency", "Freq"},
        {"Velocity", "Vel"},   {"Keyfollow", "KF"}, {"Modulation", "Mod"}, {"Control", "Ctrl"},
        {"Partial ", "P"},     {"Level", "Lvl"},    {"Depth", "Dpth"},     {"Pulse Width", "PW"},
    };
    for (const auto& [word, short_word] : words)
        for (size_t at = name.find(word); at != std::string::npos; at = name.find(word, at + short_word.size()))
            name.replace(at, word.size(), short_word);
    // Runs after the word table, and only on a trailing " Time". The size test keeps a name that
    // is nothing but those five characters from becoming empty.
    if (name.ends_with(" Time") && name.size() > 5) name.erase(name.size() - 5);
    return name;
}

// A change's line as it fits `width`: the whole line; else without the place
// in the part; else the card and name in short words; else the name alone,
// whole or in short words; else that shortened ("…"), the values whole. The
// tile's tooltip has the whole lines.
std::string fitted_line(const model::Change& change, const ImFont* font, float size, float width) {
    // Measures in the font and size the tile draws with, with no wrapping; another font or size
    // here would let lines run over the tile's edge.
    const auto fits = [&](const std::string& line) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, line.c_str()).x <= width;
    };
    constexpr const char* ellipsis = "\xE2\x80\xA6";
    const std::string values = " " + change.values;
    std::string unplaced = change.what;
    // The place is removed only with the space behind it: for the place "Partial 1", "Partial 1
    // Cutoff" becomes "Cutoff", while "Partial 10 Cutoff" is left alone.
    if (!change.place.empty() && unplaced.starts_with(change.place + " ")) unplaced.erase(0, change.place.size() + 1);
    const std::string shortest = abbreviated(change.name);
    // The candidates go from the most telling to the shortest and the first that fits wins, so
    // their order is the order of preference. The part and the values stay in each of them.
    for (const std::string& what :
         {change.what, abbreviated(change.what), unplaced, abbreviated(unplaced), change.name, shortest})
        if (const std::string line = change.part + " " + what + values; fits(line)) return line;
    // The decrement sits in the test, so a name of five bytes is tried with 4, 3, 2 and 1 kept. An
    // empty name fails the test at once and the loop body does not run.
    for (size_t keep = shortest.size(); keep-- > 1;)
        if (const std::string line = change.part + " " + shortest.substr(0, keep) + ellipsis + values; fits(line))
            return line;
    // Not even the values fit: the line cut at its end (never inside a character).
    std::string line = change.part + " " + shortest + values;
    while (!line.empty() && !fits(line + ellipsis)) {
        // Takes the last byte, then any UTF-8 continuation bytes (10xxxxxx), then the lead byte
        // they belong to. For a final "é", stored as C3 A9, A9 goes first and C3 is then caught by
        // the test for 0xC0 and above, so no half character is left at the end.
        line.pop_back();
        while (!line.empty() && (uint8_t(line.back()) & 0xC0) == 0x80) line.pop_back();
        if (!line.empty() && uint8_t(line.back()) >= 0xC0) line.pop_back();
    }
    // When even one character is too wide, the line is empty by now and the ellipsis stands alone.
    return line + ellipsis;
}

void mode_pills(EditorApp& app) {
    session::Exploration& explore = app.session.explore;
    const struct {
        ExploreMode mode;
        const char* label;
        const char* key;
    } modes[] = {{ExploreMode::vary, "Vary", "explore:mode:vary"},
                 {ExploreMode::morph, "Morph", "explore:mode:morph"},
                 {ExploreMode::randomize, "Randomize", "explore:mode:randomize"}};
    // The pills share their labels with the buttons that act.
    ImGui::PushID("mode");
    for (size_t i = 0; i < std::size(modes); ++i) {
        if (i) ImGui::SameLine();
        // The second condition makes a click on the mode already chosen do nothing, so it does not
        // cut off the sound being auditioned.
        if (pill_button(modes[i].label, explore.mode == modes[i].mode, explore_accent, ImVec2(96.0f, 0.0f)) &&
            explore.mode != modes[i].mode) {
            explore.mode = modes[i].mode;
            // An audition belongs to the mode that started it, so changing mode ends it and
            // forgets which tile was played.
            if (app.session.sound.auditioning()) app.session.sound.end_audition();
            explore.auditioned.reset();
        }
        app.probe(modes[i].key);
    }
    ImGui::PopID();
}

void scope_and_seed(EditorApp& app) {
    ExploreView& view = app.explore;
    session::Exploration& explore = app.session.explore;
    text(app.fonts, Face::proportional, small_text, colour::faint, "What may change");
    ImGui::SetNextItemWidth(200.0f);
    // ImGui's combo works on an int, so the scope is copied out and written back only when a
    // choice is made.
    int scope = int(view.scope);
    if (ImGui::Combo("##explore_scope", &scope, scopes, int(std::size(scopes)))) view.scope = ExploreScope(scope);
    app.probe("explore:scope");
    ImGui::SameLine();
    // Must come before the copy into the buffer below, so that the field shows the text as it
    // stands after the sync.
    sync_seed_text(app);
    // Room for the longest 64-bit number, 18446744073709551615 with its 20 digits, and the
    // terminating zero.
    char seed[24];
    std::snprintf(seed, sizeof seed, "%s", view.seed_text.c_str());
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputTextWithHint("##explore_seed", "seed", seed, sizeof seed, ImGuiInputTextFlags_CharsDecimal)) {
        view.seed_text = seed;
        // An empty field gives seed 0, and a number too big for the type gives the largest value
        // it can hold. The typed text is kept apart in seed_text, so the field is not rewritten
        // while the user is still typing.
        explore.seed = std::strtoull(seed, nullptr, 10);
    }
    app.probe("explore:seed");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The seed of the next result: the same seed on the same sound gives the same result.");
    // Locked cards and locked areas are kept in two collections but count together here: two cards
    // and one area read "3 cards locked."
    const size_t locks = explore.locks.cards.size() + explore.locks.areas.size();
    const std::string lock_text = locks ? std::to_string(locks) + (locks == 1 ? " card locked." : " cards locked.")
                                        : "Lock a card with its padlock to keep it as it is.";
    text(app.fonts, Face::proportional, small_text, colour::faint, lock_text);
    if (locks) {
        ImGui::SameLine();
        // Assigning an empty value clears both collections at once.
        if (ImGui::SmallButton("Unlock all")) explore.locks = {};
    }
}

void amount_pills(EditorApp& app) {
    session::Exploration& explore = app.session.explore;
    for (auto amount : {model::Amount::small, model::Amount::medium, model::Amount::wild}) {
        // The first amount starts the line and the others join it, so small must stay first in the
        // list above.
        if (amount != model::Amount::small) ImGui::SameLine();
        if (pill_button(amount_label(amount), explore.amount == amount, explore_accent, ImVec2(70.0f, 0.0f)))
            explore.amount = amount;
        app.probe(std::string("explore:amount:") + amount_label(amount));
    }
}

// Reads the newest round and expects one to exist; vary_mode returns before its tile loop when
// there is none. The body is one invisible button with the tile painted over it through the draw
// list, and the heart is a real button placed on top. The click is remembered at the start and
// acted on at the end.
void tile(EditorApp& app, size_t index, float width) {
    session::Exploration& explore = app.session.explore;
    const ExploreRound& round = explore.rounds.back();
    // Tile numbers repeat in each round, so the round is compared too: with three rounds, tile 2
    // lights up only if it was auditioned in round 3. The last test turns the light off once the
    // explored sound no longer plays.
    const bool playing = explore.auditioned == index && explore.auditioned_round == explore.rounds.size() &&
                         session::plays_explored(app.session);
    const bool liked = round.liked.count(index) > 0;
    // Tiles share the ID "##tile" and the same heart labels, so the index has to separate them.
    ImGui::PushID(int(index));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, tile_height);
    // The button reserves the space and takes the mouse; what is drawn afterwards goes to the draw
    // list and adds no items until the heart.
    const bool clicked = ImGui::InvisibleButton("##tile", size);
    // The heart drawn over it takes its own clicks.
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    app.probe("explore:tile:" + std::to_string(index + 1));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const Rgb fill = playing ? mix(explore_accent, colour::card_fill, 0.78) : hovered ? colour::hover_fill : colour::card_fill;
    draw->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), fill.u32(), tile_rounding);
    draw->AddRect(p, ImVec2(p.x + size.x, p.y + size.y),
                  (playing ? explore_accent : liked ? liked_colour : colour::outline).u32(), tile_rounding, 0,
                  playing || liked ? 2.0f : 1.0f);
    const ImFont* big = app.fonts.get(Face::proportional, 15.0f);
    const ImFont* small = app.fonts.get(Face::proportional, small_text);
    // AddText takes a size in pixels, so the font's own scale is multiplied in; fitted_line is
    // given the same figure and its measurement matches the drawing.
    const float small_size = small->FontSize * small->Scale;
    const std::string number = std::to_string(index + 1);
    draw->AddText(big, big->FontSize * big->Scale, ImVec2(p.x + tile_pad + 2.0f, p.y + 6.0f),
                  (playing ? explore_accent : colour::text).u32(), number.c_str());
    // The text starts 8 + 24 = 32 from the tile's left edge. In a tile 200 wide that leaves 200 -
    // 8 - 32 = 160 for each line.
    const float lines_x = p.x + tile_pad + number_column;
    const float lines_width = p.x + size.x - tile_pad - lines_x;
    float y = p.y + 7.0f;
    // Looked up with the tile's index, so a round needs one list of changes for each of its tiles;
    // the list itself may be empty.
    const auto& changes = round.changes[index];
    for (const auto& change : changes) {
        const std::string line = fitted_line(change, small, small_size, lines_width);
        draw->AddText(small, small_size, ImVec2(lines_x, y), colour::muted.u32(), line.c_str());
        y += change_line;
    }
    if (hovered && !changes.empty()) {
        std::string tip = "Variation " + std::to_string(index + 1) + ", changed most:";
        for (const auto& change : changes) tip += "\n" + change.label;
        ImGui::SetTooltip("%s", tip.c_str());
    }
    if (changes.empty())
        draw->AddText(small, small_size, ImVec2(lines_x, y), colour::faint.u32(), "no change");
    // The heart, under the number: liked tiles breed the next round.
    ImGui::SetCursorScreenPos(ImVec2(p.x + 5.0f, p.y + size.y - 26.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, (liked ? liked_colour : colour::faint).vec4());
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 0.0f));
    if (ImGui::SmallButton(liked ? "\xE2\x99\xA5" : "\xE2\x99\xA1")) session::toggle_like(app.session, index);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    app.probe("explore:like:" + std::to_string(index + 1));
    // Leaves the cursor below the tile, since the heart moved it. vary_mode sets its own position
    // for each tile and does not rely on this.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + size.y + tile_gap));
    ImGui::PopID();
    // Done last because the call may change the state that the references above point into;
    // nothing reads them after this.
    if (clicked) session::audition_tile(app.session, index);
}

void vary_mode(EditorApp& app) {
    session::Exploration& explore = app.session.explore;
    text(app.fonts, Face::proportional, small_text, colour::faint, "How far");
    amount_pills(app);
    space(8.0f);
    if (ImGui::Button("Vary")) vary_round(app);
    app.probe("explore:vary");
    ImGui::SameLine();
    // Worked out after the Vary button has acted, so a round made in this frame counts, and it has
    // no likes to breed from unless it came with some.
    const bool can_breed = !explore.rounds.empty() && !explore.rounds.back().liked.empty();
    ImGui::BeginDisabled(!can_breed);
    if (ImGui::Button("Breed")) breed_round(app);
    ImGui::EndDisabled();
    app.probe("explore:breed");
    // Without this flag a disabled button reports no hover, and the hint on how to enable it would
    // not show.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", can_breed ? "The next eight from the tiles you like."
                                          : "Like one to three tiles (the heart) to breed from them.");
    ImGui::SameLine();
    // Going back needs an earlier round to return to, so a single round is not enough.
    ImGui::BeginDisabled(explore.rounds.size() < 2);
    if (ImGui::Button("Back")) session::back_round(app.session);
    ImGui::EndDisabled();
    app.probe("explore:back");
    // From here on the newest round is read, so the function has to leave when there is none.
    if (explore.rounds.empty()) {
        note(app, "Vary makes eight variations of your sound. Click one (or press 1-8) to hear it while you play.",
             ImGui::GetContentRegionAvail().x);
        return;
    }
    // Taken only after the three buttons have run: each of them may add or drop a round, which
    // would leave an earlier reference pointing at the wrong one.
    const ExploreRound& round = explore.rounds.back();
    char about[128];
    std::snprintf(about, sizeof about, "Round %zu · %s · %s · seed %llu", explore.rounds.size(),
                  round.bred ? "bred" : "varied", amount_label(round.amount), (unsigned long long)round.seed);
    space(6.0f);
    // A new round comes into view whole, the settings above scrolled away when
    // the window is short.
    if (app.explore.rounds_in_view != explore.rounds.size()) {
        // Remembering the count makes the scroll happen once per change, so the user can scroll up
        // afterwards without being pulled back. Going back a round changes the count too and
        // scrolls as well.
        app.explore.rounds_in_view = explore.rounds.size();
        ImGui::SetScrollHereY(0.0f);
    }
    text(app.fonts, Face::proportional, small_text, colour::muted, about);
    space(4.0f);
    // Two columns share the width with one gap between them: 308 available gives tiles 150 wide.
    const float width = (ImGui::GetContentRegionAvail().x - tile_gap) / 2.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    for (size_t i = 0; i < round.tiles.size(); ++i) {
        // The column is i % 2 and the row i / 2. Tile index 5 therefore goes to the right column
        // of the third row, 2 × (62 + 8) = 140 below the start.
        ImGui::SetCursorScreenPos(
            ImVec2(start.x + float(i % 2) * (width + tile_gap), start.y + float(i / 2) * (tile_height + tile_gap)));
        tile(app, i, width);
    }
    // The count is rounded up to whole rows: eight tiles take 4 rows and 280 pixels, and seven
    // would take the same.
    ImGui::SetCursorScreenPos(
        ImVec2(start.x, start.y + float((round.tiles.size() + 1) / 2) * (tile_height + tile_gap)));
    // Moving the cursor alone does not reliably extend the scrollable area; a small item placed
    // there makes the grid's full height count.
    ImGui::Dummy(ImVec2(1.0f, 1.0f));
}

void morph_mode(EditorApp& app) {
    session::Exploration& explore = app.session.explore;
    text(app.fonts, Face::proportional, small_text, colour::faint, "B, the sound to blend with");
    ImGui::BeginDisabled(!app.session.sound.compare_reference());
    if (ImGui::Button("The stored sound")) session::morph_from_compare(app.session);
    ImGui::EndDisabled();
    app.probe("explore:b:compare");
    ImGui::SameLine();
    // Both an open library and a selected program are needed. The button is disabled otherwise,
    // which is what makes the dereference of the selection behind it valid.
    const bool library_choice = app.session.library.library && app.library.selected;
    ImGui::BeginDisabled(!library_choice);
    if (ImGui::Button("The library's selection")) session::morph_from_library(app.session, *app.library.selected);
    ImGui::EndDisabled();
    app.probe("explore:b:library");
    if (!explore.rounds.empty()) {
        ImGui::SetNextItemWidth(160.0f);
        // The preview text is fixed because the combo is a menu of actions: a pick becomes B at
        // once, and the label line below then names it.
        if (ImGui::BeginCombo("##morph_tile", "A variation…")) {
            for (size_t i = 0; i < explore.rounds.back().tiles.size(); ++i)
                if (ImGui::Selectable(("Variation " + std::to_string(i + 1)).c_str())) session::morph_from_tile(app.session, i);
            ImGui::EndCombo();
        }
        app.probe("explore:b:tile");
    }
    space(8.0f);
    // Without a B there is nothing to blend towards, so the slider is not drawn at all.
    if (!explore.morph_b) {
        note(app, "Choose B, then move the slider: the JD-Xi follows as you move it.",
             ImGui::GetContentRegionAvail().x);
        return;
    }
    text(app.fonts, Face::proportional, small_text, colour::muted, "A: your sound    B: " + explore.morph_b_label);
    // The slider shows where the sound is: at A (your sound) unless the blend plays.
    float t = session::plays_explored(app.session) ? explore.morph_t : 0.0f;
    ImGui::SetNextItemWidth(-FLT_MIN);
    // t is a local copy, so showing A while no blend plays leaves the stored morph_t alone; the
    // value is passed on only when the user moves the slider.
    if (ImGui::SliderFloat("##morph", &t, 0.0f, 1.0f, "%.2f")) set_morph(app, t);
    app.probe("explore:morph");
}

void randomize_mode(EditorApp& app) {
    session::Exploration& explore = app.session.explore;
    text(app.fonts, Face::proportional, small_text, colour::faint, "How far, around each value");
    // Stored as a fraction and shown as a percentage: 0.25 appears as 25 %, and a move to 40 is
    // stored as 0.4.
    float amount = explore.random_amount * 100.0f;
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderFloat("##random_amount", &amount, 0.0f, 100.0f, "%.0f %%"))
        explore.random_amount = amount / 100.0f;
    app.probe("explore:random_amount");
    space(6.0f);
    if (ImGui::Button("Randomize")) randomize_now(app);
    app.probe("explore:randomize");
    note(app,
         "Levels that are up stay audible; below 100 % envelope times stay within the sound's own. Names, "
         "System, part channels, effect types, the tempo and the parts' Scale Tune, Fine Tune and levels never "
         "change.",
         ImGui::GetContentRegionAvail().x);
    // Set once a randomization has been made. It shows the seed that one used, which may differ
    // from the seed in the field above that is meant for the next.
    if (explore.randomized_with) text(app.fonts, Face::proportional, small_text, colour::muted,
                                   "Last randomization: seed " + seed_text(*explore.randomized_with));
}

void keep_row(EditorApp& app) {
    // Read once at the start, so the disabled state and the line below agree within the frame even
    // when one of the buttons ends the audition.
    const bool playing = app.session.sound.auditioning();
    space(8.0f);
    ImGui::BeginDisabled(!playing);
    if (ImGui::Button("Keep")) session::keep_explored(app.session);
    app.probe("explore:keep");
    ImGui::SameLine();
    if (ImGui::Button("Back to my sound")) app.session.sound.end_audition();
    app.probe("explore:my_sound");
    ImGui::EndDisabled();
    if (playing) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, explore_accent.vec4());
        ImGui::TextUnformatted(("Playing " + session::playing_label(app.session) + ".").c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
}

}  // namespace

// The order matters: the pills write the mode before the switch reads it, so a click shows the new
// body in the same frame, and an audition ended by the pills already leaves the keep row disabled.
void draw_explore_panel(EditorApp& app) {
    text(app.fonts, Face::proportional, 18.0f, colour::text, "Explore");
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 60.0f);
    if (ImGui::Button("Close")) close_explore(app);
    app.probe("explore:close");
    space(8.0f);
    mode_pills(app);
    keep_row(app);
    space(10.0f);
    scope_and_seed(app);
    space(10.0f);
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a mode is added.
    switch (app.session.explore.mode) {
        case ExploreMode::vary: vary_mode(app); break;
        case ExploreMode::morph: morph_mode(app); break;
        case ExploreMode::randomize: randomize_mode(app); break;
    }
}

}  // namespace app
