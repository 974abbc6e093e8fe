#pragma once
// Parameter search: Ctrl+F opens a field over the page; typing lists the
// parameters whose name contains the text, each with the page, partial, key or
// section and card it lives on. Choosing one opens that place, scrolls the
// control into view and outlines it for a moment.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/search_state.hpp"
#include "params/param_map.hpp"

struct ImVec2;

namespace app {

struct EditorApp;
enum class Tab;

inline constexpr size_t search_hit_limit = 12;

struct SearchHit {
    Tab tab;
    std::string area;  // for drum keys, the selected key's area
    params::Param param;
    std::string text;  // "Cutoff — Digital 1 · Partial 2 · Filter"
};

// Up to 12 parameters whose name contains `query` (ASCII case ignored): exact
// names first, then names that start with it, then names with a word that
// starts with it, then the rest. Within each kind every page gets a turn before
// any page gets a second, so one page's many partials do not push the others
// out. Drum key parameters are those of the selected key, effect slots those
// of the effect's current type.
std::vector<SearchHit> search_params(const EditorApp& app, std::string_view query);
// Opens the hit's page with its partial, drum key and group or folded section,
// and outlines its control for 1.5 s (scrolled into view when next drawn).
void go_to_hit(EditorApp& app, const SearchHit& hit);
// Once per frame after the pages: Ctrl+F, the field and its list, Enter, the
// arrow keys and Escape.
void search_window(EditorApp& app);
}  // namespace app
