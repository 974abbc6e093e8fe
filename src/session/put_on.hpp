#pragma once
// Putting programs of the library back on the unit. The editor cannot store
// into the unit's user memory: it selects the user slot (the unit changes to
// that program), sends the program into the temporary program and checks it
// by a read; the user then presses WRITE on the unit to store it in the slot.
// A restore walks a backup's programs this way, one slot at a time, waiting
// for the user's word between two.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "params/param_map.hpp"
#include "params/programs.hpp"

namespace session {

struct Session;

using Slot = std::pair<unsigned, unsigned>;  // bank, program

// One program on its way to a slot.
struct PutOn {
    enum class Phase { selecting, checking, done, failed };
    Slot slot;
    std::filesystem::path file;
    std::string name;
    Phase phase = Phase::selecting;
    // Said when it ended: what the user does next, or what went wrong.
    std::string outcome;

    bool running() const { return phase != Phase::done && phase != Phase::failed; }
};

// "Put on E05…": the program of `file` named `name` onto the user slot. False
// (and the reason in the library's message) when it cannot start: not
// connected, a backup holds the unit, not a user slot, another put-on runs.
// What is unsaved is the caller's to ask about first: the slot's program
// replaces the sound.
bool put_on_unit(Session& session, Slot slot, const std::filesystem::path& file, std::string name);
// Once per frame (Session::frame): the next phase when the unit is ready.
void put_on_work(Session& session);

// "E05 holds "PAD SWEEP" (checked): press WRITE on the JD-Xi to store it."
// (Until then the slot keeps the program it had.)
std::string put_on_done_text(Slot slot, const std::string& name);

// A backup's programs going back one slot at a time.
struct RestoreStep {
    enum class State { waiting, putting, put, skipped, failed };
    Slot slot;
    std::filesystem::path file;
    std::string name;  // the program's own
    State state = State::waiting;
    std::string note;  // why it failed
};

struct Restore {
    std::filesystem::path folder;
    std::vector<RestoreStep> steps;
    size_t at = 0;  // the step the walk stands at; steps.size() once every one is done
    bool finished() const { return at >= steps.size(); }
    size_t count(RestoreStep::State state) const;
};

// The programs of a backup folder (files named for their user slot, "E05
// NAME.syx"), in slot order, each with the name the program holds; a slot
// named twice keeps its first file. Files named otherwise, and files that are
// not a program, are left out. Empty when there are none.
std::vector<RestoreStep> restore_steps(const params::ParamMap& map, const std::filesystem::path& folder);

// Starts the walk over the backup in `folder` (nothing is sent before the
// user puts the first one on). False, with the reason said, when the folder
// holds no program of a user slot or a walk runs.
bool start_restore(Session& session, const std::filesystem::path& folder);
// The walk's current step onto its slot; once it is there, `next_restore`
// moves on (after the user pressed WRITE) and `skip_restore` leaves one out.
bool put_restore_step(Session& session);
void next_restore(Session& session);
void skip_restore(Session& session);
// Ends the walk, saying what was put and what was left.
void stop_restore(Session& session);

}  // namespace session
