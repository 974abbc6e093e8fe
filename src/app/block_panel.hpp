#pragma once
// Group cards: a block's parameters sorted into cards by their group, cards
// flowing left to right and wrapping, and the card look shared by the pages'
// own cards (frame, title bar, control row), plus the envelope graph.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls/card.hpp"
#include "app/editor_app.hpp"
#include "params/param_map.hpp"

namespace app {

// True: leave the parameter out.
using ParamFilter = std::function<bool(const params::Param&)>;

struct Group {
    std::string name;
    std::vector<const params::Param*> params;
};
// Groups by `g` (the default name when absent) in order of first appearance;
// "name" parameters and those the filter rejects are left out.
std::vector<Group> build_groups(const params::Block& block, const ParamFilter& filter, std::string_view default_group);

void block_panel(EditorApp& app, std::string_view area_id, std::string_view block_key, Rgb accent,
                 const ParamFilter& filter, std::string_view default_group);

// Accent bar and the upper-cased, letter-spaced title.
void card_title_bar(EditorApp& app, std::string_view title, Rgb accent);

// The padlock of a card while exploring, drawn `lock_size` square at `at`
// (screen): a click locks or unlocks the card (area and group) for exploring.
inline constexpr float lock_size = 16.0f;
bool card_lock(EditorApp& app, const std::string& area_id, const std::string& group, ImVec2 at, Rgb accent);

// A wrapping control row (spacing 6 x 8): param_control for each parameter with
// its own name as label, or the label that `label_of` gives.
void control_row(EditorApp& app, std::string_view area_id, const std::vector<const params::Param*>& params,
                 Rgb accent, const std::function<std::string(const params::Param&)>& label_of = {});

// Envelope graph points for a group, when it forms an envelope (five points).
struct EnvelopePoints {
    float x[5], y[5];
};
std::optional<EnvelopePoints> envelope_points(const EditorApp& app, std::string_view area_id, const Group& group);

// Content width of a group's card in a panel of width `panel_width` (the
// available width less 16): the controls' widths, within the panel, at least 160.
float group_card_width(const Group& group, float panel_width);

}  // namespace app
