/*
 * Turns the computer's keyboard into a one-octave piano with octave keys. play_computer_keys keeps
 * a list of held keys with the notes they started, which serves both to end those notes and to
 * light the on-screen keys. The mapping between keys and notes is shared with the on-screen
 * keyboard's letters, so both follow the same octave.
 */
#include "app/computer_keys.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/editor_app.hpp"
#include "session/notes.hpp"

namespace app {

namespace {

// Key codes as the window shell reports them: a letter's code is the upper-case
// letter itself.
constexpr std::array<char, 13> note_keys = {'A', 'W', 'S', 'E', 'D', 'F', 'T', 'G', 'Y', 'H', 'U', 'J', 'K'};
constexpr int octave_down_key = 'Z';
constexpr int octave_up_key = 'X';

// False turns off key repeat, so a held key counts once.
bool pressed(int key) { return ImGui::IsKeyPressed(key, false); }

// The modifiers are included so that Ctrl+Z does not also lower the octave.
bool playing_blocked(const EditorApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    return io.WantTextInput || app.search.open || io.KeyCtrl || io.KeyAlt || io.KeySuper;
}

}  // namespace

const std::array<Shortcut, 5> shortcuts = {{
    {"A W S E D F T G Y H U J K", "Play C to C of the keyboard's octave on the selected part"},
    {"Z  /  X", "Octave down / up"},
    {"Ctrl+F", "Find a parameter by name"},
    {"Ctrl+Z  /  Ctrl+Y", "Undo / redo (also Ctrl+Shift+Z)"},
    {"Double-click a knob", "Type a value"},
}};

// The inverse of computer_key_note: in octave 4, note 64 has index 4 and gives D, and notes
// outside 60 to 72 give nothing.
std::optional<char> computer_key_letter(uint8_t note, int octave) {
    const int index = int(note) - (12 * octave + 12);
    if (index < 0 || index >= int(note_keys.size())) return std::nullopt;
    return note_keys[size_t(index)];
}

bool computer_keys_play(const EditorApp& app) { return !playing_blocked(app); }

std::optional<uint8_t> computer_key_note(int key, int octave) {
    auto it = std::find(note_keys.begin(), note_keys.end(), key);
    if (it == note_keys.end()) return std::nullopt;
    return uint8_t(12 * octave + 12 + (it - note_keys.begin()));
}

void play_computer_keys(EditorApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    auto& held = app.computer_keys;
    // Releases first: a key let go (or every key, when the window lost the
    // keyboard) ends its note even while playing is blocked.
    for (auto it = held.begin(); it != held.end();) {
        if (io.KeysDown[it->key]) {
            ++it;
            continue;
        }
        // Ends the note stored at the start, which stays right if the octave has changed since.
        session::note_off(app.session, session::NoteSource{session::NoteSource::computer_key, it->key}, it->note);
        it = held.erase(it);
    }
    if (playing_blocked(app)) return;
    // Handled before the notes, so a note key pressed in the same frame uses the new octave.
    if (pressed(octave_down_key) && app.octave > 0) --app.octave;
    if (pressed(octave_up_key) && app.octave < octave_max) ++app.octave;
    for (char key : note_keys) {
        if (!pressed(key)) continue;
        // A key still in the list already has a note, and a second entry would start it twice.
        const bool sounding = std::any_of(held.begin(), held.end(), [&](const session::HeldKey& h) { return h.key == key; });
        if (sounding) continue;
        // The result is present without a test, because the key comes from note_keys itself.
        const uint8_t note = *computer_key_note(key, app.octave);
        session::note_on(app.session, session::NoteSource{session::NoteSource::computer_key, key}, app.part, note);
        held.push_back({key, note});
    }
}

bool computer_key_sounding(const EditorApp& app, uint8_t note) {
    return std::any_of(app.computer_keys.begin(), app.computer_keys.end(),
                       [&](const session::HeldKey& h) { return h.note == note; });
}

}  // namespace app
