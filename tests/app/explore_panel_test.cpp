// The Explore panel: what reaches the unit when a variation is auditioned or
// the blend slider moves, Keep as one undo step, breeding, locks, leaving;
// the tiles' lines, whole within their tiles at every window size; what the
// panel, the slider, Undo and the status line say after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/explore_view.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"

using ui_test::Bytes;
using ui_test::UiHarness;

namespace {

struct ExplorePanel : ::testing::Test {
    UiHarness h;
    params::ProgramImage before;

    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        h.settle();
        before = program();
        h.click_item("explore");
        h.frame();
        ASSERT_TRUE(h.app().explore.open);
    }
    params::ProgramImage program() { return params::program_snapshot(h.unit_memory(), *h.app().session.params); }
    // Every data set the unit received starts and ends on a byte that
    // differed from `was`; returns how many there were.
    size_t only_differing_bytes(const params::ProgramImage& was) {
        size_t sets = 0;
        for (const auto& m : h.unit_received()) {
            const auto set = params::parse_data_set(m);
            if (!set) continue;
            const params::Area* a = params::area_at(*h.app().session.params, set->address);
            if (!a || !params::is_program_area(*a)) continue;
            const size_t from = set->address - a->address.linear();
            const auto& bytes = *was.get(a->id);
            EXPECT_NE(bytes[from], set->data.front()) << a->label;
            EXPECT_NE(bytes[from + set->data.size() - 1], set->data.back()) << a->label;
            ++sets;
        }
        return sets;
    }
    void press_key(int key) {
        h.key(ImGuiKey(key), true);
        h.frame();
        h.key(ImGuiKey(key), false);
        h.frame();
    }
};

// Vary, audition tile 3, Keep, then undo: the unit holds the sound before.
TEST_F(ExplorePanel, AuditionKeepAndUndo) {
    h.click_item("explore:vary");
    ASSERT_EQ(h.app().session.explore.rounds.size(), 1u);
    ASSERT_EQ(h.app().session.explore.rounds.back().tiles.size(), 8u);
    h.clear_unit_log();
    h.click_item("explore:tile:3");
    h.settle();
    const params::ProgramImage tile = h.app().session.explore.rounds.back().tiles[2];
    EXPECT_EQ(program(), tile);
    EXPECT_GT(only_differing_bytes(before), 0u);

    // Another tile from the keyboard, while the first one plays.
    h.clear_unit_log();
    press_key('5');
    h.settle();
    EXPECT_EQ(program(), h.app().session.explore.rounds.back().tiles[4]);
    only_differing_bytes(tile);
    press_key('3');
    h.settle();

    h.click_item("explore:keep");
    h.settle();
    EXPECT_FALSE(h.app().session.sound.auditioning());
    ASSERT_EQ(h.app().session.sound.history().size(), 1u);
    EXPECT_EQ(h.app().session.sound.history().undo_step()->label, "Variation 3");
    EXPECT_EQ(program(), tile);
    h.click_item("undo");
    h.settle();
    EXPECT_EQ(program(), before);
    EXPECT_EQ(params::program_snapshot(h.app().session.image(), *h.app().session.params), before);
}

TEST_F(ExplorePanel, ClosingPlaysYourSoundAgain) {
    h.click_item("explore:vary");
    h.click_item("explore:tile:1");
    h.settle();
    ASSERT_NE(program(), before);
    h.click_item("explore:close");
    h.settle();
    EXPECT_FALSE(h.app().explore.open);
    EXPECT_EQ(program(), before);
}

// Breeding from one liked tile at amount none gives that tile back eight
// times; Back shows the round before.
TEST_F(ExplorePanel, BreedFromLikedTilesAndGoBack) {
    h.click_item("explore:vary");
    const auto first = h.app().session.explore.rounds.back().tiles;
    h.click_item("explore:like:2");
    ASSERT_EQ(h.app().session.explore.rounds.back().liked, (std::set<size_t>{1}));
    h.app().session.explore.amount = model::Amount::none;
    h.click_item("explore:breed");
    ASSERT_EQ(h.app().session.explore.rounds.size(), 2u);
    for (const auto& child : h.app().session.explore.rounds.back().tiles) EXPECT_EQ(child, first[1]);
    h.click_item("explore:back");
    ASSERT_EQ(h.app().session.explore.rounds.size(), 1u);
    EXPECT_EQ(h.app().session.explore.rounds.back().tiles, first);
}

// The same seed on the same sound gives the same round.
TEST_F(ExplorePanel, ASeedReproducesARound) {
    h.click_item("explore:vary");
    const auto round = h.app().session.explore.rounds.back();
    EXPECT_NE(h.app().session.explore.seed, round.seed) << "the next seed is a fresh one";
    h.app().session.explore.seed = round.seed;
    h.click_item("explore:vary");
    EXPECT_EQ(h.app().session.explore.rounds.back().tiles, round.tiles);
}

// A locked card stays as it is in every variation.
TEST_F(ExplorePanel, ALockedCardNeverChanges) {
    h.app().tab = app::Tab::Analog;
    h.frames(2);
    const auto* lock = params::find_param(*h.app().session.params, "analog", "Cutoff");
    ASSERT_TRUE(lock && lock->g);
    const std::string key = "lock:an:" + *lock->g;
    h.click_item(key);
    ASSERT_EQ(h.app().session.explore.locks.cards.count({"an", *lock->g}), 1u);
    h.app().session.explore.amount = model::Amount::wild;
    h.click_item("explore:vary");
    for (const auto& tile : h.app().session.explore.rounds.back().tiles)
        for (const auto& p : h.app().session.params->blocks.at("analog").params) {
            if (p.g == lock->g) {
                EXPECT_EQ(params::read_value(tile, "an", p), params::read_value(before, "an", p)) << p.n;
            }
        }
}

// The blend follows the slider with at most one message per area each 15 ms
// (the harness's clock stands still within a frame), only changed bytes.
TEST_F(ExplorePanel, TheBlendFollowsTheSliderCoalesced) {
    const auto* cutoff = params::find_param(*h.app().session.params, "analog", "Cutoff");
    ASSERT_TRUE(h.app().session.sound.set_param("an", *cutoff, 3));
    h.settle();
    h.click_item("explore:mode:morph");
    session::morph_from_compare(h.app().session);
    ASSERT_TRUE(h.app().session.explore.morph_b);
    h.settle();
    h.clear_unit_log();
    // Ten moves within one frame.
    for (int i = 1; i <= 10; ++i) app::set_morph(h.app(), float(i) / 20.0f);
    h.frame();
    size_t analog = 0;
    for (const auto& m : h.unit_received())
        if (auto set = params::parse_data_set(m);
            set && params::area_at(*h.app().session.params, set->address)->id == "an")
            ++analog;
    // One at the first move, one more once the frame's 16 ms have passed.
    EXPECT_LE(analog, 2u);
    app::set_morph(h.app(), 1.0f);
    h.settle();
    EXPECT_EQ(*program().get("an"), *h.app().session.sound.compare_reference()->get("an"));
    h.click_item("explore:keep");
    h.settle();
    EXPECT_EQ(h.app().session.sound.history().undo_step()->label, "Blend with the stored sound");
}

// A glyph of the last frame's draw lists: its character (ASCII only), box and colour.
struct Glyph {
    char c;
    ImVec2 min, max;
    ImU32 colour;
};
std::vector<Glyph> drawn_glyph_boxes() {
    std::map<std::array<float, 4>, char> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible && g.Codepoint < 0x80) glyphs.emplace(std::array{g.U0, g.V0, g.U1, g.V1}, char(g.Codepoint));
    std::vector<Glyph> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        // A glyph is a quad: top left, top right, bottom right, bottom left.
        for (int i = 0; i + 3 < v.Size; ++i) {
            const auto found = glyphs.find({v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
            if (found == glyphs.end()) continue;
            out.push_back({found->second, v[i].pos, v[i + 2].pos, v[i].col});
            i += 3;
        }
    }
    return out;
}

// ASCII letters, digits and signs of a text, without spaces (as glyphs read back).
std::string glyph_text(const std::string& text) {
    std::string out;
    for (char c : text)
        if (uint8_t(c) < 0x80 && c != ' ') out += c;
    return out;
}

// A round of tiles at a small window and a large one: every glyph of a tile
// lies within it (a line too long is shortened, never cut or spilled), each
// line starts with its part and ends with both values, the tooltip holds the
// whole lines, and at 1000x640 all eight tiles show whole once the round is made.
TEST(ExploreTiles, LinesStayWithinTheirTilesAtEverySize) {
    for (const auto& [width, height] : {std::pair{1000.0f, 640.0f}, std::pair{1920.0f, 1200.0f}}) {
        ui_test::HarnessOptions options;
        options.width = width;
        options.height = height;
        UiHarness h(options);
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        h.settle();
        h.click_item("explore");
        h.click_item("explore:vary");
        // The pointer off the panel: no tooltip over the tiles.
        h.move_to(width / 4.0f, 10.0f);
        h.frames(3);
        const auto& round = h.app().session.explore.rounds.back();
        const auto glyphs = drawn_glyph_boxes();
        const auto central = h.app().central_rect;
        for (size_t i = 0; i < round.tiles.size(); ++i) {
            const auto tile = h.rect("explore:tile:" + std::to_string(i + 1));
            ASSERT_TRUE(tile) << i;
            EXPECT_GE(tile->y0, central.y0) << width << "x" << height << ", tile " << i + 1;
            EXPECT_LE(tile->y1, central.y1) << width << "x" << height << ", tile " << i + 1;
            std::string text;
            for (const auto& g : glyphs) {
                if (g.min.x < tile->x0 || g.min.x >= tile->x1 || g.min.y < tile->y0 || g.min.y >= tile->y1) continue;
                text += g.c;
                EXPECT_LE(g.max.x, tile->x1) << width << "x" << height << ", tile " << i + 1 << " '" << g.c << "'";
                EXPECT_LE(g.max.y, tile->y1) << width << "x" << height << ", tile " << i + 1 << " '" << g.c << "'";
            }
            ASSERT_EQ(round.changes[i].size(), 3u);
            size_t from = 0;
            for (const auto& change : round.changes[i]) {
                const size_t part = text.find(change.part, from);
                const size_t values = text.find(glyph_text(change.values), part);
                EXPECT_NE(values, std::string::npos) << width << "x" << height << ", tile " << i + 1 << ": "
                                                     << change.label << " in " << text;
                from = values;
            }
        }
        // The tooltip: the whole lines.
        h.move_to(h.centre("explore:tile:1").x, h.centre("explore:tile:1").y);
        h.frames(3);
        std::string shown;
        for (const auto& g : drawn_glyph_boxes()) shown += g.c;
        for (const auto& change : round.changes[0])
            EXPECT_NE(shown.find(glyph_text(change.label)), std::string::npos) << change.label;
    }
}


// The glyphs drawn within an item's rectangle.
std::vector<Glyph> glyphs_in(const UiHarness& h, const std::string& key) {
    const auto r = h.rect(key);
    EXPECT_TRUE(r) << key;
    std::vector<Glyph> out;
    if (!r) return out;
    for (const auto& g : drawn_glyph_boxes())
        if (g.min.x >= r->x0 && g.min.x < r->x1 && g.min.y >= r->y0 && g.min.y < r->y1) out.push_back(g);
    return out;
}

std::string drawn_in(const UiHarness& h, const std::string& key) {
    std::string text;
    for (const auto& g : glyphs_in(h, key)) text += g.c;
    return text;
}

// All glyphs drawn in the last frame, as text.
std::string drawn_text() {
    std::string text;
    for (const auto& g : drawn_glyph_boxes()) text += g.c;
    return text;
}

// A tile plays on while the next round is bred from it: the panel names it
// with its round (its number shows another sound now), no tile of the new
// round is lit, and Keep keeps that tile under that name.
TEST_F(ExplorePanel, AfterBreedingTheTileThatPlaysIsNamedWithItsRound) {
    h.click_item("explore:vary");
    h.click_item("explore:tile:3");
    h.settle();
    const params::ProgramImage playing = h.app().session.explore.rounds.back().tiles[2];
    h.click_item("explore:like:3");
    h.click_item("explore:breed");
    h.frames(2);
    ASSERT_EQ(h.app().session.explore.rounds.size(), 2u);
    EXPECT_NE(drawn_text().find(glyph_text("Playing variation 3 of round 1.")), std::string::npos) << drawn_text();
    const ImU32 accent = app::Rgb{0x6FB7FF}.u32();
    for (size_t i = 1; i <= 8; ++i)
        for (const auto& g : glyphs_in(h, "explore:tile:" + std::to_string(i)))
            EXPECT_NE(g.colour, accent) << "tile " << i << " is drawn as playing";
    EXPECT_EQ(program(), playing);
    h.click_item("explore:keep");
    h.settle();
    EXPECT_EQ(h.app().session.sound.history().undo_step()->label, "Variation 3 of round 1");
    EXPECT_EQ(program(), playing);
}

// The blend: its status says what plays, also once its check has read the
// unit; Undo is dark while it plays (its tooltip says when it acts); after
// going back to the sound, the slider stands at A again.
TEST_F(ExplorePanel, TheBlendsStatusSliderAndUndoSayWhatIs) {
    const auto* cutoff = params::find_param(*h.app().session.params, "analog", "Cutoff");
    ASSERT_TRUE(h.app().session.sound.set_param("an", *cutoff, 3));
    h.settle();
    h.frames(2);
    const auto undo_alpha = [&] {
        ImU32 alpha = 0;
        for (const auto& g : glyphs_in(h, "undo")) alpha = std::max(alpha, g.colour >> IM_COL32_A_SHIFT);
        return alpha;
    };
    const ImU32 lit = undo_alpha();
    ASSERT_GT(lit, 0u);
    h.click_item("explore:mode:morph");
    session::morph_from_compare(h.app().session);
    h.frames(2);
    app::set_morph(h.app(), 0.6f);
    h.settle();
    h.frames(2);
    EXPECT_EQ(h.app().session.sound.status().text, "Playing the blend at 60 %.");
    EXPECT_NE(drawn_in(h, "explore:morph").find("0.60"), std::string::npos) << drawn_in(h, "explore:morph");
    EXPECT_LT(undo_alpha(), lit);
    h.move_to(h.centre("undo").x, h.centre("undo").y);
    h.frames(3);
    EXPECT_NE(drawn_text().find(glyph_text("(once your sound plays again)")), std::string::npos);

    h.click_item("explore:my_sound");
    h.settle();
    h.frames(2);
    EXPECT_FALSE(h.app().session.sound.auditioning());
    EXPECT_NE(drawn_in(h, "explore:morph").find("0.00"), std::string::npos) << drawn_in(h, "explore:morph");
    EXPECT_EQ(undo_alpha(), lit);
}

// Each step of exploring says what it did on the status line: nothing said
// before (an import, going back to the sound) stays there after it.
TEST_F(ExplorePanel, TheStatusLineFollowsEachStep) {
    const auto status = [&] { return h.app().session.sound.status().text; };
    h.app().session.sound.set_status(params::StatusKind::success, "Imported 256 programs.");
    h.click_item("explore:vary");
    const std::string seed = std::to_string(h.app().session.explore.rounds.back().seed);
    EXPECT_EQ(status(), "Eight variations of your sound (seed " + seed + "): click one or press 1-8 to hear it.");
    h.click_item("explore:tile:2");
    h.settle();
    EXPECT_EQ(status(), "Auditioning variation 2: verified, the JD-Xi holds it.");
    h.click_item("explore:my_sound");
    h.settle();
    EXPECT_EQ(status().rfind("Back to your sound", 0), 0u) << status();
    h.click_item("explore:like:2");
    h.click_item("explore:breed");
    EXPECT_EQ(status().rfind("Eight from the tiles you liked (seed ", 0), 0u) << status();
    h.click_item("explore:back");
    EXPECT_EQ(status(), "Round 1 again.");
    h.click_item("explore:mode:morph");
    session::morph_from_tile(h.app().session, 1);
    EXPECT_EQ(status(), "B is variation 2: move the slider to blend your sound with it.");
}

}  // namespace
