#pragma once
// Compare: the sound as it was last read, loaded or selected (the reference)
// against the user's edits. Switching sends the unit only what differs; while
// comparing the pages show the reference and cannot be edited.
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_link.hpp"
#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace app {

struct EditorApp;

// Short enough for the status room of the top bar (the Compare button's
// tooltip says how to go back).
inline constexpr const char* comparing_text = "Comparing: the stored sound is playing.";
inline constexpr const char* compare_off_text = "Compare off: your edits are playing again.";
// Pause between the messages of one switch.
inline constexpr int compare_pause_ms = 40;

struct CompareState {
    // The program areas when the sound was last read, loaded or selected.
    std::optional<params::ProgramImage> reference;
    // While comparing: the edited program areas, kept aside while the image
    // shows the reference.
    std::optional<params::ProgramImage> edits;
    // Switches waiting for the queued edits to leave first.
    std::vector<midi::Send> outbox;
    // The next read checks what the editor itself sent: the reference stays.
    bool own_readback = false;

    bool on() const { return edits.has_value(); }
};

// For each program area (map order) held by both images whose bytes differ:
// one DT1 at the area's address plus the first differing offset, carrying
// `to`'s bytes up to the last differing one.
std::vector<midi::Bytes> switch_messages(const params::ParamMap& map, const params::ProgramImage& from,
                                         const params::ProgramImage& to);

// Turns Compare on or off: swaps the image and sends what differs.
void set_compare(EditorApp& app, bool on);
// Once per frame after the edit flush: sends the waiting switches once no edit waits.
void compare_frame(EditorApp& app);
// The worker reported Sent: the read-back after it checks the editor's own sends.
void compare_sent(EditorApp& app);
// After a read: takes the reference, or turns Compare off when the read
// brought another program.
void compare_read_done(EditorApp& app);

// Another sound is in the editor: history cleared, Compare off without sending.
// A loaded file is the reference at once; a selected program's is taken when
// the read after the selection completes.
enum class AnotherSound { selected, loaded };
void another_sound(EditorApp& app, AnotherSound how);

}  // namespace app
