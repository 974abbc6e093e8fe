// The SYSTEM page: the unit's global settings.
#include <imgui.h>

#include "app/controls/controls.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/pages.hpp"

namespace app {

namespace {

constexpr float system_card_width = 620.0f;

}  // namespace

void draw_system_page(EditorApp& app) {
    const float page_width = ImGui::GetContentRegionAvail().x;
    page_header(app, "System", std::nullopt);
    space(10.0f);
    card(app, "System common", tab_info(Tab::System).colour, system_card_width, [&] {
        // The block "sysCommon" says which controls exist, and the area "sys" is where their
        // values live; the two keys differ here.
        control_row(app, "sys", block_params(*app.session.params, "sysCommon"), tab_info(Tab::System).colour);
        space(6.0f);
        // Wrapped at the card's own content width, so the text stays inside the frame.
        note(app,
             "The JD-Xi's global settings. They change at once and are not part of a program or a .syx file. "
             "Program Control Channel OFF is fine: this editor selects programs without it.",
             system_card_width);
    });
    space(12.0f);
    // This note stands outside the card and wraps at the page width, which was measured before the
    // first item was drawn.
    note(app,
         "To keep an edited program, press WRITE on the JD-Xi, or save a .syx here. The editor edits the unit's "
         "temporary program, as the front panel does.",
         page_width);
}

}  // namespace app
