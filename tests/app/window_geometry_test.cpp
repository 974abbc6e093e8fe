// Where the window was left, as the settings keep it: taken back only when it
// is a size the window can have, near a screen.
#include <gtest/gtest.h>

#include "app/window_geometry.hpp"

namespace {

TEST(WindowGeometry, KeptTextComesBackOrIsLeftOut) {
    const app::WindowGeometry left{120, -20, 1400, 900};
    EXPECT_EQ(app::geometry_text(left), "120 -20 1400 900");
    EXPECT_EQ(app::parse_geometry(app::geometry_text(left), 1000, 640), left);
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {" 0 0 1000 640 ", true},
        {"0 0 999 640", false},          // under the smallest window
        {"0 0 1000 639", false},
        {"0 0 20000 900", false},        // beyond any screen
        {"40000 0 1360 880", false},     // far off every screen
        {"0 0 1360", false},             // too few numbers
        {"0 0 1360 880 5", false},       // too many
        {"0 0 1360.5 880", false},
        {"a b c d", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::parse_geometry(c.text, 1000, 640).has_value(), c.taken) << c.text;
}

}  // namespace
