#pragma once
// The control a parameter search led to: outlined for a moment and scrolled
// into view once (app/search.hpp chooses it).
#include <string_view>

#include "params/param_map.hpp"

struct ImVec2;

namespace app {

struct EditorApp;

// Called by each parameter control after drawing over `min`-`max`: the outline
// and the one scroll when it is the highlighted control.
void show_highlight(EditorApp& app, std::string_view area_id, const params::Param& param, const ImVec2& min,
                    const ImVec2& max);

}  // namespace app
