// Placeholder until the block panels are built.
#include "app/block_panel.hpp"

#include <imgui.h>

namespace app {

std::vector<Group> build_groups(const params::Block&, const ParamFilter&, std::string_view) { return {}; }
void block_panel(EditorApp&, std::string_view, std::string_view, Rgb, const ParamFilter&, std::string_view) {}
void begin_card(float) { ImGui::BeginGroup(); }
void end_card() { ImGui::EndGroup(); }
void card_title_bar(EditorApp&, std::string_view, Rgb) {}
WrapRow::WrapRow(float x, float y) : spacing_x_(x), spacing_y_(y), start_x_(0), limit_x_(0) {}
WrapRow::~WrapRow() = default;
void WrapRow::item(float) {}
void WrapRow::break_line() {}
void control_row(EditorApp&, std::string_view, const std::vector<const params::Param*>&, Rgb,
                 const std::function<std::string(const params::Param&)>&) {}
std::optional<EnvelopePoints> envelope_points(const EditorApp&, std::string_view, const Group&) { return {}; }

}  // namespace app
