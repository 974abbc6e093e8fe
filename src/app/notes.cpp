/*
 * Sends MIDI note on and note off messages and keeps in app.notes.sounding what is still held, by
 * source, note and channel. note_on adds to that list, note_off looks the note up there and takes
 * it out, and notes_off does so for a whole kind of source.
 */
#include "app/notes.hpp"

#include <algorithm>

#include "app/editor_app.hpp"
#include "midi/thru.hpp"

namespace app {

namespace {

constexpr uint8_t note_on_status = 0x90;
constexpr uint8_t note_off_status = 0x80;
constexpr uint8_t channel_count = 16;

void send(EditorApp& app, uint8_t status, uint8_t channel, uint8_t note, uint8_t speed) {
    app.post(midi::Send{{midi::Bytes{uint8_t(status | channel), uint8_t(note & 0x7F), speed}}, 0});
}

}  // namespace

void note_on(EditorApp& app, NoteSource source, unsigned part, uint8_t note, uint8_t velocity) {
    // Ends the same note from the same source first, so the list holds it once at most.
    note_off(app, source, note);
    if (!app.connected()) return;
    const uint8_t channel = midi::part_channel(app.image(), part);
    if (channel >= channel_count) return;
    send(app, note_on_status, channel, note, velocity);
    app.notes.sounding.push_back({source, note, channel});
}

void note_off(EditorApp& app, NoteSource source, uint8_t note) {
    auto& sounding = app.notes.sounding;
    auto it = std::find_if(sounding.begin(), sounding.end(),
                           [&](const SoundingNote& s) { return s.source == source && s.note == note; });
    if (it == sounding.end()) return;
    // Uses the channel stored at note on, since the part's channel may have changed meanwhile.
    if (app.connected()) send(app, note_off_status, it->channel, it->note, 0);
    sounding.erase(it);
}

void notes_off(EditorApp& app, NoteSource::Kind kind) {
    // Copied first, because note_off erases from the list being walked.
    std::vector<SoundingNote> ending;
    for (const auto& s : app.notes.sounding)
        if (s.source.kind == kind) ending.push_back(s);
    for (const auto& s : ending) note_off(app, s.source, s.note);
}

}  // namespace app
