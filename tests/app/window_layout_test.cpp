// The window's layout: at every size the editor allows, the status and every
// button stand inside the window, clear of each other and of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ui_harness.hpp"

using ui_test::HarnessOptions;
using ui_test::UiHarness;

namespace {

using Rect = app::EditorApp::ItemRect;

// The comparisons are strict, so rectangles that merely share an edge do not overlap: with one
// ending at x = 10 and the next starting at 10, 10 < 10 is false.
bool overlap(const Rect& a, const Rect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

std::string describe(const Rect& r) {
    return "(" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + ", " +
           std::to_string(r.y1) + ")";
}

}  // namespace

// Each size gets a harness of its own, and each status text is then set in that same editor. After
// a few frames the recorded rectangles are compared with the window's edges and with the page
// between the two bars.
TEST(WindowLayout, StatusAndButtonsStayInsideTheWindowAtEverySize) {
    struct Size {
        float width, height;
    };
    // The smallest window, the first one, and one between.
    const Size sizes[] = {{1000, 640}, {1360, 880}, {1180, 700}};
    // The last text is by far the longest and puts the most strain on the check of the status's
    // right edge.
    const std::vector<std::string> statuses = {
        "Read everything in 1.4 s.",
        "No JD-Xi found. Is it on and connected over USB?",
        "Sent, but these differ when read back: Program Common, Digital Synth 1 Partial 1, Digital Synth 1 "
        "Partial 2, Digital Synth 2 Common, Analog Synth, Drum Kit Key 36, Drum Kit Key 37, Effect 1, Effect 2, "
        "Delay, Reverb; no reply for: Program Vocal Effect, Drum Kit Common",
    };
    // These are the keys the controls are recorded under; one that is not recorded stops the test,
    // so a renamed control must be renamed here too.
    const char* top[] = {"program_name", "prev",    "bank",        "prog",      "next",   "select",
                         "connect",      "read",    "save",        "load",      "undo",   "redo",
                         "compare",      "tab:Program", "tab:System"};
    const char* bottom[] = {"part:D1", "part:DR", "thru",    "to_part", "thru_light", "oct-", "oct+",
                            "octave",  "keyboard", "monitor", "outdev",  "vol",        "scope", "meter"};
    for (const Size size : sizes) {
        HarnessOptions options;
        options.unit_present = false;  // Connect shows: the widest top bar
        options.width = size.width;
        options.height = size.height;
        UiHarness h(options);
        // The editor's own message is awaited first, as it could otherwise replace a status set
        // below.
        ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.status().text.rfind("No JD-Xi found", 0) == 0; }));
        for (const std::string& status : statuses) {
            const std::string where = std::to_string(int(size.width)) + " wide, status \"" + status + "\"";
            h.app().session.sound.set_status(params::StatusKind::error, status);
            // Panels fit their content a frame late, so the rectangles are read only once the new
            // text has settled.
            h.frames(3);
            const Rect page = h.app().central_rect;
            const auto text = h.rect("status");
            ASSERT_TRUE(text) << where;
            EXPECT_GE(text->x0, 0.0f) << where << " " << describe(*text);
            EXPECT_LE(text->x1, size.width) << where << " " << describe(*text);
            EXPECT_LE(text->y1, page.y0) << where << " " << describe(*text);
            // Each top control is compared with those placed before it and then joins them, so
            // every pair is checked once: the status and 15 controls make 120 pairs.
            std::vector<std::pair<std::string, Rect>> placed{{"status", *text}};
            for (const char* key : top) {
                const auto r = h.rect(key);
                ASSERT_TRUE(r) << where << ": no " << key;
                EXPECT_TRUE(r->x0 >= 0.0f && r->x1 <= size.width && r->y1 <= page.y0)
                    << where << ": " << key << " " << describe(*r);
                for (const auto& [other, at] : placed)
                    EXPECT_FALSE(overlap(*r, at)) << where << ": " << key << " " << describe(*r) << " over " << other
                                                  << " " << describe(at);
                placed.emplace_back(key, *r);
            }
            for (const char* key : bottom) {
                const auto r = h.rect(key);
                ASSERT_TRUE(r) << where << ": no " << key;
                // The bottom bar lies between the page's lower edge and the window's. These
                // controls are checked against those bounds, not against each other.
                EXPECT_TRUE(r->x0 >= 0.0f && r->x1 <= size.width && r->y0 >= page.y1 && r->y1 <= size.height)
                    << where << ": " << key << " " << describe(*r);
            }
        }
    }
}

// Help and note texts are readable: at least 4.5 : 1 against every fill they
// are drawn on (the contrast of relative luminances, as the web's
// accessibility guidelines define it).
TEST(Readability, NoteTextsReachFourAndAHalfToOne) {
    // Channels are scaled from 0-255 to 0-1 and made linear before weighting. The weights add up
    // to 1, so black gives 0 and white gives 1.
    auto luminance = [](app::Rgb c) {
        auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.r() / 255.0) + 0.7152 * linear(c.g() / 255.0) + 0.0722 * linear(c.b() / 255.0);
    };
    // Taking the larger luminance on top makes the order of the colours irrelevant. White against
    // black gives 1.05 / 0.05 = 21, and a colour against itself gives 1.
    auto contrast = [&](app::Rgb a, app::Rgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    namespace c = app::colour;
    // Two texts on three fills make six checks. Spelling out std::pair in the first entry fixes
    // the list's type, which the remaining entries are converted to.
    for (auto [text_name, text] : {std::pair{"faint", c::faint}, {"muted", c::muted}})
        for (auto [fill_name, fill] : {std::pair{"page", c::page_fill}, {"card", c::card_fill}, {"window", c::window_fill}})
            EXPECT_GE(contrast(text, fill), 4.5) << text_name << " on " << fill_name;
}
