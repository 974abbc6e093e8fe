// Start-up, settings and the reactions to the worker's events, through a real
// EditorApp on the simulated unit.
#include <gtest/gtest.h>

#include "ui_harness.hpp"

using ui_test::UiHarness;

TEST(EditorStartUp, FirstStartTakesTheDefaults) {
    UiHarness h;
    auto& app = h.app();
    EXPECT_EQ(app.tab, app::Tab::Program);
    EXPECT_FLOAT_EQ(app.gain, 0.8f);
    EXPECT_TRUE(app.thru_to_part);
    EXPECT_EQ(app.thru_port, "");
    EXPECT_FALSE(app.mon_on);
    EXPECT_EQ(app.out_dev, "Speakers");
    EXPECT_EQ(app.outputs, std::vector<std::string>{"Speakers"});
    EXPECT_EQ(app.status, "Looking for the JD-Xi…");
}

TEST(EditorStartUp, ConnectsAndReadsEverything) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read()) << h.app().status;
    EXPECT_EQ(h.app().status_kind, app::StatusKind::success);
    EXPECT_EQ(h.app().image, h.unit_memory());
    EXPECT_EQ(h.app().connected, std::optional<std::string>("JD-Xi"));
}
