/*
 * Finds parameters by a piece of their name and takes the user to the control. search_window runs
 * the field: it hands the text kept in app.search to search_params and library_hits, draws both
 * lists as one run of rows, and passes a chosen parameter to go_to_hit or a chosen program to
 * show_in_library. search_params walks the page_areas table, grades the names with match_kind and
 * trims the result to the limit. go_to_hit sets the page, its selections and the highlight.
 */
#include "app/search.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "app/editor_app.hpp"
#include "app/library_view.hpp"
#include "app/pages/page_logic.hpp"
#include "params/effect_slots.hpp"
#include "util/text.hpp"

namespace app {

namespace {

constexpr auto highlight_for = std::chrono::milliseconds(1500);

constexpr float search_width = 460.0f;
constexpr float search_margin = 16.0f;
constexpr Rgb search_fill{0x1F1B15};
constexpr Rgb search_selected{0x4A3D22};
constexpr Rgb search_outline{0xFFB23F};
constexpr Rgb no_match_text{0x786E5F};
// Counts the closing zero, so the field takes 63 bytes of text.
constexpr size_t search_capacity = 64;
constexpr int find_key = 'F';  // the window shell's key code for the letter

// Where an area's controls are: the page, the place on the page (partial,
// card) and the card title of parameters without a group, when the area's
// parameters are drawn as group cards.
struct PageArea {
    Tab tab;
    const char* area;
    const char* place;
    const char* default_group;  // nullptr: drawn in one row, no group cards
};

// Stands in the table for the selected drum key's area; search_params swaps in the real area name
// before the look-up.
constexpr const char* drum_keys = "dk";

// The order counts: hits of the same kind are listed in the order of these rows.
constexpr PageArea page_areas[] = {
    {Tab::Program, "prog", "", nullptr},
    {Tab::Program, "part0", "Digital 1", "Part"},
    {Tab::Program, "zone0", "Digital 1", nullptr},
    {Tab::Program, "part1", "Digital 2", "Part"},
    {Tab::Program, "zone1", "Digital 2", nullptr},
    {Tab::Program, "part2", "Analog", "Part"},
    {Tab::Program, "zone2", "Analog", nullptr},
    {Tab::Program, "part3", "Drums", "Part"},
    {Tab::Program, "zone3", "Drums", nullptr},
    {Tab::Program, "ctrl", "Arpeggio", nullptr},
    {Tab::Program, "vocal", "", "Vocal FX"},
    {Tab::D1, "d1c", "", "Common"},
    {Tab::D1, "d1m", "", "Modify"},
    {Tab::D1, "d1p0", "Partial 1", "Partial"},
    {Tab::D1, "d1p1", "Partial 2", "Partial"},
    {Tab::D1, "d1p2", "Partial 3", "Partial"},
    {Tab::D2, "d2c", "", "Common"},
    {Tab::D2, "d2m", "", "Modify"},
    {Tab::D2, "d2p0", "Partial 1", "Partial"},
    {Tab::D2, "d2p1", "Partial 2", "Partial"},
    {Tab::D2, "d2p2", "Partial 3", "Partial"},
    {Tab::Analog, "an", "", "Voice"},
    {Tab::Drums, "dc", "Kit", nullptr},
    {Tab::Drums, drum_keys, "", "Partial"},
    {Tab::Effects, "efx1", "Effect 1", nullptr},
    {Tab::Effects, "efx2", "Effect 2", nullptr},
    {Tab::Effects, "delay", "Delay", nullptr},
    {Tab::Effects, "reverb", "Reverb", nullptr},
    {Tab::System, "sys", "", nullptr},
};

// Indexed by the value of Tab, so the names have to stand in the order of the enum.
constexpr std::array<const char*, tab_count> page_names = {"Program", "Digital 1", "Digital 2", "Analog",
                                                           "Drums",   "Effects",   "System",  "Library"};

// 0 the whole name, 1 its start, 2 the start of a later word, 3 anywhere else;
// nothing when the name does not hold the query.
std::optional<int> match_kind(const std::string& name, const std::string& query) {
    // Compares byte for byte, so both texts have to be in lower case already.
    const size_t at = name.find(query);
    if (at == std::string::npos) return std::nullopt;
    if (at == 0) return name.size() == query.size() ? 0 : 1;
    // The first place found may lie inside a word while a later one starts a word: in "overdrive
    // drive" the query "drive" is found at 4, after a letter, then at 10, after a space, which
    // gives 2. Place 0 is dealt with above, so p - 1 is a valid index.
    for (size_t p = at; p != std::string::npos; p = name.find(query, p + 1))
        if (!std::isalnum(static_cast<unsigned char>(name[p - 1]))) return 2;
    return 3;
}

// "Cutoff — Digital 1 · Partial 2 · Filter": empty and repeated parts left out.
std::string hit_text(std::string_view label, std::initializer_list<std::string_view> where) {
    std::string text(label);
    text += " \xE2\x80\x94 ";
    std::string_view last;
    bool first = true;
    for (std::string_view part : where) {
        // Compared with the part added last only; an equal part further back does not count.
        if (part.empty() || part == last) continue;
        if (!first) text += " \xC2\xB7 ";
        text += part;
        last = part;
        first = false;
    }
    return text;
}

struct Candidate {
    SearchHit hit;
    int kind;
    size_t turn = 0;  // earlier candidates of the same kind on the same page
    size_t order = 0;
};

// Parameters of a page area that the page draws as controls (the Digital
// pages' partial switches are the dots beside the partial buttons).
bool drawn(const PageArea& where, const params::Param& param) {
    if (param.t == "name") return false;
    // Among the areas of these two pages only "d1c" and "d2c" end in c.
    const bool common = (where.tab == Tab::D1 || where.tab == Tab::D2) && std::string_view(where.area).ends_with("c");
    return !(common && is_partial_switch_or_select(param));
}

}  // namespace

std::vector<SearchHit> search_params(const EditorApp& app, std::string_view query) {
    const std::string wanted = util::ascii_lower(query);
    // An empty query would be found at the start of each name, so it ends here.
    if (wanted.empty()) return {};
    const params::ParamMap& map = *app.session.params;
    std::vector<Candidate> found;
    auto consider = [&](const PageArea& where, const std::string& area, const std::string& place,
                        const params::Param& param, std::string_view label) {
        const auto kind = match_kind(util::ascii_lower(label), wanted);
        if (!kind) return;
        std::string group;
        // Stays empty for areas drawn without group cards, even when the parameter has a group.
        if (where.default_group) group = param.g ? *param.g : where.default_group;
        const std::string text = hit_text(label, {page_names[size_t(where.tab)], place, group});
        found.push_back({{where.tab, area, param, text}, *kind});
    };
    for (const PageArea& where : page_areas) {
        std::string area = where.area;
        std::string place = where.place;
        if (area == drum_keys) {
            area = drum_key_area(app.selected_drum_key);
            place = "Key " + std::to_string(first_drum_note + app.selected_drum_key);
        }
        const params::Area* known = params::find_area(map, area);
        if (!known) continue;
        for (const params::Param& param : params::block_of(map, *known).params)
            if (drawn(where, param)) consider(where, area, place, param, param.n);
        if (where.tab != Tab::Effects) continue;
        // Slots are matched by their own names and come on top of the area's parameters added
        // above.
        if (const auto* slots = params::slot_list(map, app.session.image(), area))
            for (size_t i = 0; i < slots->size(); ++i)
                consider(where, area, place, params::slot_param(map, area, i, &(*slots)[i]), (*slots)[i].n);
    }
    // Counted as they come, per kind and page (a broad query matches hundreds).
    std::map<std::pair<int, Tab>, size_t> earlier;
    for (size_t i = 0; i < found.size(); ++i) {
        found[i].order = i;
        // A new key starts at 0, so the first candidate of a kind on a page gets turn 0, the next
        // turn 1.
        found[i].turn = earlier[{found[i].kind, found[i].hit.tab}]++;
    }
    // Sorting by turn before the cut shares the places out. With 20 matches on Digital 1 and 2 on
    // Analog, all of one kind, turns 0 and 1 take two from each page and turns 2 to 9 go to
    // Digital 1: 10 and 2 make the 12. A better kind still comes first and may fill the list
    // alone.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.kind, a.turn, a.order) < std::tie(b.kind, b.turn, b.order);
    });
    if (found.size() > search_hit_limit) found.resize(search_hit_limit);
    // Back to table order within each kind, so that the hits of a page stand together again.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.kind, a.order) < std::tie(b.kind, b.order);
    });
    std::vector<SearchHit> hits;
    for (auto& c : found) hits.push_back(std::move(c.hit));
    return hits;
}

void go_to_hit(EditorApp& app, const SearchHit& hit) {
    const std::string_view area = hit.area;
    app.tab = hit.tab;
    // For "d2p1" the second character picks entry 1 (Digital 2) and the last one partial 1; the
    // length check keeps area[3] in range.
    if ((area.starts_with("d1p") || area.starts_with("d2p")) && area.size() == 4)
        app.selected_partial[area[1] == '1' ? 0 : 1] = unsigned(area[3] - '0');
    if (area.starts_with("dk") && hit.param.g) {
        const auto groups = drum_groups(*app.session.params);
        auto it = std::find(groups.begin(), groups.end(), *hit.param.g);
        if (it != groups.end()) app.selected_drum_group = unsigned(it - groups.begin());
    }
    // Only opens the section; other hits leave it as it was.
    if (area.starts_with("part") && !is_hidden(hidden_part_params(*app.session.params), hit.param))
        app.part_settings_open = true;
    app.highlight = Highlight{hit.area, hit.param.o, app.session.now() + highlight_for, false};
}

void search_window(EditorApp& app) {
    // Done before the early return, so the outline also ends while the field is closed.
    if (app.highlight && app.session.now() >= app.highlight->until) app.highlight.reset();
    const ImGuiIO& io = ImGui::GetIO();
    SearchField& search = app.search;
    if (io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(find_key, false)) {
        search.open = true;
        search.focus = true;
        search.selected = 0;
    }
    if (!search.open) return;

    // Built from the text as it stood before this frame's typing, so the rows drawn and the row
    // Enter picks belong to the same list; new text shows its hits a frame later.
    const std::vector<SearchHit> hits = search_params(app, search.text);
    // Programs of the library by that name come after the parameters.
    const std::vector<library::Entry>& programs = library_hits(app, search.text);
    const size_t total = hits.size() + programs.size();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) ++search.selected;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)) && search.selected > 0) --search.selected;
    // The list may have shrunk, or the down arrow gone past its end. An empty list is taken apart
    // because total - 1 would wrap around.
    search.selected = total == 0 ? 0 : std::min(search.selected, total - 1);

    const ImVec2 at(app.central_rect.x1 - search_width - search_margin, app.central_rect.y0 + search_margin);
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(ImVec2(search_width, 0.0f));
    // Remembered because search.focus is cleared below: in this frame the window may not have the
    // focus yet, and the last test would close it at once.
    const bool appearing = search.focus;
    if (appearing) ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, search_fill.vec4());
    ImGui::PushStyleColor(ImGuiCol_Border, search_outline.vec4());
    ImGui::PushStyleColor(ImGuiCol_Header, search_selected.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::Begin("##search", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();

    std::optional<size_t> chosen;
    char buffer[search_capacity] = {};
    std::snprintf(buffer, sizeof buffer, "%s", search.text.c_str());
    if (search.focus) {
        ImGui::SetKeyboardFocusHere();
        search.focus = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    // With EnterReturnsTrue the call reports Enter, not edits, so typing is noticed by comparing
    // the buffer with the kept text below.
    if (ImGui::InputTextWithHint("##find", "Find a parameter or a program", buffer, sizeof buffer,
                                 ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue) &&
        total > 0)
        chosen = search.selected;
    app.probe("search");
    if (buffer != search.text) {
        search.text = buffer;
        search.selected = 0;
    }
    for (size_t i = 0; i < hits.size(); ++i) {
        ImGui::PushID(int(i));
        if (ImGui::Selectable(hits[i].text.c_str(), i == search.selected)) chosen = i;
        app.probe("search:" + std::to_string(i));
        ImGui::PopID();
    }
    if (!programs.empty())
        text(app.fonts, Face::proportional, text_size::small, no_match_text, "Programs in the library");
    for (size_t i = 0; i < programs.size(); ++i) {
        // Numbered on from the parameter rows, so no two rows share an ID even when their texts
        // are equal.
        ImGui::PushID(int(hits.size() + i));
        const auto& e = programs[i];
        const std::string tones = tones_text(e);
        if (ImGui::Selectable((e.name + (tones.empty() ? "" : "  —  " + tones)).c_str(),
                             hits.size() + i == search.selected))
            chosen = hits.size() + i;
        app.probe("search:program:" + e.name);
        ImGui::PopID();
    }
    if (total == 0 && !search.text.empty())
        text(app.fonts, Face::proportional, text_size::body, no_match_text, "No parameter or program by that name");
    // Asks about the window being built, so it has to come before End.
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    ImGui::End();
    ImGui::PopStyleColor(3);

    // A choice goes before Escape and lost focus. Rows from hits.size() on are programs: with 3
    // parameters and 2 programs, row 4 is programs[1].
    if (chosen && *chosen >= hits.size()) {
        show_in_library(app, programs[*chosen - hits.size()].id, search.text);
        search.open = false;
    } else if (chosen) {
        go_to_hit(app, hits[*chosen]);
        search.open = false;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || (!appearing && !focused)) {
        // Escape, or a click elsewhere, closes the field.
        search.open = false;
    }
}

}  // namespace app
