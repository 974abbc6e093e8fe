// The page dispatcher; the pages themselves are placeholders for now.
#include "app/pages/pages.hpp"

#include <imgui.h>

namespace app {

void draw_page(EditorApp& app) {
    // There is no default label, so a compiler can warn when a new Tab value has no case; such a
    // value would draw nothing.
    switch (app.tab) {
        case Tab::Program: draw_program_page(app); break;
        case Tab::D1: draw_digital_page(app, 1); break;
        case Tab::D2: draw_digital_page(app, 2); break;
        case Tab::Analog: draw_analog_page(app); break;
        case Tab::Drums: draw_drums_page(app); break;
        case Tab::Effects: draw_effects_page(app); break;
        case Tab::System: draw_system_page(app); break;
    }
}

void page_header(EditorApp& app, std::string_view title, std::optional<std::string_view>) {
    text(app.fonts, Face::proportional, 20.0f, colour::text, title);
}

void draw_program_page(EditorApp& app) { page_header(app, "Program", "prog"); }
// Only 1 selects the first synth; any other number is shown as the second, so callers must keep to
// 1 and 2.
void draw_digital_page(EditorApp& app, int synth) {
    page_header(app, synth == 1 ? "Digital Synth 1" : "Digital Synth 2", synth == 1 ? "d1c" : "d2c");
}
void draw_analog_page(EditorApp& app) { page_header(app, "Analog Synth", "an"); }
void draw_drums_page(EditorApp& app) { page_header(app, "Drum Kit", "dc"); }
// Effects and System pass no name area, unlike the pages above, which hand over the area whose
// name belongs in the header.
void draw_effects_page(EditorApp& app) { page_header(app, "Effects", std::nullopt); }
void draw_system_page(EditorApp& app) { page_header(app, "System", std::nullopt); }

}  // namespace app
