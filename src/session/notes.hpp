#pragma once
// Notes played from the editor (the on-screen keyboard, the drum keys and the
// computer's keyboard): each note-on goes out on the playing part's channel,
// and its note-off later goes to the same channel, whatever the part or its
// channel is by then, so no note is left sounding.
#include <cstdint>
#include <vector>

namespace session {

struct Session;

// Who plays a note: the on-screen keyboard, the drum keys, or one key of the
// computer's keyboard (its key code).
struct NoteSource {
    enum Kind : uint8_t { screen_keyboard, drum_keys, computer_key };
    Kind kind;
    int key = 0;
    bool operator==(const NoteSource&) const = default;
};

// A note whose note-on went out and whose note-off has not.
struct SoundingNote {
    NoteSource source;
    uint8_t note;
    uint8_t channel;
};

// A note sounding because a computer key is held: its release ends this note,
// whatever the octave is by then (and on the note-on's channel).
struct HeldKey {
    int key;
    uint8_t note;
};

struct NoteRouter {
    std::vector<SoundingNote> sounding;
};

inline constexpr uint8_t default_velocity = 100;

// Note on (velocity 100 unless told) on the part's channel, remembered under (source,
// note); a note still sounding under the same pair ends first. Nothing is sent
// when not connected, nor when the part's Channel byte is outside 0-15 (a file
// can hold any 7-bit value there): the part's channel is then unknown, and a
// guess could play another part or the program control channel.
void note_on(Session& session, NoteSource source, unsigned part, uint8_t note, uint8_t velocity = default_velocity);
// The note-off for (source, note) on the channel its note-on used; nothing when
// no such note sounds. When the unit is gone it is forgotten unsent.
void note_off(Session& session, NoteSource source, uint8_t note);
// The note-offs of every note a kind of source still sounds.
void notes_off(Session& session, NoteSource::Kind kind);

}  // namespace session
