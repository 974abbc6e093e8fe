#pragma once
// The connection to the unit, always in sight: a light with the port's name
// on the maker row, and while nothing was read and no unit is there, a short
// panel on the page that says what to do.
#include <string>

#include "app/style.hpp"
#include "model/sound.hpp"

namespace app {

struct EditorApp;

struct LinkLook {
    Rgb colour;
    std::string text;     // beside the light
    std::string advice;   // its tooltip
};
LinkLook link_look(model::Link link, const std::string& port);

// The light and its text, right-aligned on the current line.
void connection_light(EditorApp& app);
// Whether the page shows the first-start panel instead of empty controls.
bool shows_first_start(const EditorApp& app);
// The panel: what is wrong, what to do, Connect and Load .syx.
void first_start_panel(EditorApp& app);

}  // namespace app
