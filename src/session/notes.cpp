/*
 * Posts note-ons and note-offs and keeps a list of the notes still sounding, which is how an off
 * finds its channel.
 */
#include "session/notes.hpp"

#include <algorithm>

#include "session/session.hpp"
#include "midi/thru.hpp"

namespace session {

namespace {

constexpr uint8_t note_on_status = 0x90;
constexpr uint8_t note_off_status = 0x80;
constexpr uint8_t channel_count = 16;

void send(Session& session, uint8_t status, uint8_t channel, uint8_t note, uint8_t speed) {
    // Status and channel share one byte: 0x90 on channel 9 gives 0x99. The mask keeps the note
    // within 0 to 127.
    session.post(midi::Send{{midi::Bytes{uint8_t(status | channel), uint8_t(note & 0x7F), speed}}, 0});
}

}  // namespace

void note_on(Session& session, NoteSource source, unsigned part, uint8_t note, uint8_t velocity) {
    note_off(session, source, note);
    if (!session.connected()) return;
    const uint8_t channel = midi::part_channel(session.image(), part);
    if (channel >= channel_count) return;
    send(session, note_on_status, channel, note, velocity);
    // Recorded only past both refusals, so the list holds no note whose note-on was not posted.
    session.notes.sounding.push_back({source, note, channel});
}

void note_off(Session& session, NoteSource source, uint8_t note) {
    auto& sounding = session.notes.sounding;
    auto it = std::find_if(sounding.begin(), sounding.end(),
                           [&](const SoundingNote& s) { return s.source == source && s.note == note; });
    if (it == sounding.end()) return;
    if (session.connected()) send(session, note_off_status, it->channel, it->note, 0);
    sounding.erase(it);
}

void notes_off(Session& session, NoteSource::Kind kind) {
    // Copied out first, because `note_off` erases from `sounding`, which would upset a loop
    // running over it.
    std::vector<SoundingNote> ending;
    for (const auto& s : session.notes.sounding)
        if (s.source.kind == kind) ending.push_back(s);
    for (const auto& s : ending) note_off(session, s.source, s.note);
}

}  // namespace session
