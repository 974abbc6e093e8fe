/*
 * Puts program files on the unit's user slots, one by one or as a walk through a folder.
 * `put_on_unit` selects the slot and records the put-on; `put_on_work`, called repeatedly, takes
 * it from selecting through checking to done or failed. A restore is a list of steps and an index,
 * `at`: `put_restore_step` starts a put-on for the current step and `follow_restore` copies the
 * outcome back into it. The walk never moves on by itself, as the user has to press WRITE on the
 * unit before the slot changes.
 */
#include "session/put_on.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "library/library.hpp"
#include "params/values.hpp"
#include "session/library_work.hpp"
#include "session/session.hpp"
#include "util/files.hpp"

namespace session {

namespace {

using params::StatusKind;

std::string in_quotes(const std::string& name) { return "\"" + name + "\""; }

// `why` comes by value, already holding any status text the caller quoted, because `set_status`
// here replaces that status.
void fail(Session& session, PutOn& put, std::string why) {
    put.phase = PutOn::Phase::failed;
    put.outcome = std::move(why);
    session.sound.set_status(StatusKind::error, put.outcome);
    say(session, StatusKind::error, put.outcome);
}

// The walk's step follows the put-on it started.
void follow_restore(Session& session, const PutOn& put) {
    if (!session.restore || session.restore->finished()) return;
    RestoreStep& step = session.restore->steps[session.restore->at];
    // The slot is compared so that a put-on for some other slot cannot settle this step.
    if (step.state != RestoreStep::State::putting || step.slot != put.slot) return;
    if (put.phase == PutOn::Phase::done) step.state = RestoreStep::State::put;
    if (put.phase == PutOn::Phase::failed) {
        step.state = RestoreStep::State::failed;
        step.note = put.outcome;
    }
}

}  // namespace

std::string put_on_done_text(Slot slot, const std::string& name) {
    const std::string code = params::program_label(slot.first, slot.second);
    return code + " holds " + in_quotes(name) + " (checked): press WRITE on the JD-Xi to store it.";
}

bool put_on_unit(Session& session, Slot slot, const std::filesystem::path& file, std::string name) {
    // `say` gets a copy first, since the second call moves the text away.
    const auto refuse = [&](std::string why) {
        say(session, StatusKind::error, why);
        session.sound.set_status(StatusKind::error, std::move(why));
        return false;
    };
    const std::string code = params::program_label(slot.first, slot.second);
    // The program number counts from zero, so `programs_per_bank` itself is already out of range.
    if (!params::is_user_bank(slot.first) || slot.second >= params::programs_per_bank)
        return refuse(code + " is a preset: programs go back on the user slots E01 to H64.");
    if (!session.connected()) return refuse("Connect the JD-Xi to put " + in_quotes(name) + " on " + code + ".");
    // Covers this session's backup as well as a hold set because another process is backing up the
    // unit.
    if (session.backup.running() || session.sound.writes_held())
        return refuse("The JD-Xi is being backed up: " + in_quotes(name) + " goes on " + code + " once that ends.");
    if (session.put_on && session.put_on->running())
        return refuse("A program is on its way to " +
                      params::program_label(session.put_on->slot.first, session.put_on->slot.second) + " already.");
    // An audition ends in the select: the slot's program replaces it.
    session.sound.choose(slot.first, slot.second);
    session.sound.select();
    session.put_on = PutOn{slot, file, std::move(name), PutOn::Phase::selecting, {}};
    // The name was moved into the put-on just above, so it is read from there.
    session.sound.set_status(StatusKind::plain, "Selecting " + code + " to put " + in_quotes(session.put_on->name) + " on it…");
    say(session, StatusKind::plain, session.sound.status().text);
    return true;
}

void put_on_work(Session& session) {
    if (!session.put_on || !session.put_on->running()) return;
    PutOn& put = *session.put_on;
    model::Sound& sound = session.sound;
    const std::string code = params::program_label(put.slot.first, put.slot.second);
    // Checked before the phases, as losing the unit ends a put-on in either of them. This path
    // returns early and so has to tell the restore itself.
    if (!session.connected()) {
        fail(session, put, "The JD-Xi went away before " + code + " held " + in_quotes(put.name) + ".");
        follow_restore(session, put);
        return;
    }
    switch (put.phase) {
        case PutOn::Phase::selecting:
            // The select's read has fetched the slot's program: the unit has
            // changed program and takes data again.
            if (!sound.settled()) return;
            // Without this check the file would be loaded over whatever program the unit stayed
            // on.
            if (sound.program() != put.slot.second || sound.bank() != put.slot.first) {
                fail(session, put, "The JD-Xi did not change to " + code + ": " + sound.status().text);
                break;
            }
            sound.load(put.file, put_on_done_text(put.slot, put.name));
            // A load that went out is being verified by now; if not, nothing was sent and waiting
            // would never end.
            if (!sound.verifying()) {
                // The file could not be read or sent: the load said why.
                fail(session, put, "Could not put " + in_quotes(put.name) + " on " + code + ": " + sound.status().text);
                break;
            }
            put.phase = PutOn::Phase::checking;
            break;
        case PutOn::Phase::checking:
            if (sound.verifying()) return;
            // Verifying has ended, and only a success status means that the check passed.
            if (sound.status().kind != StatusKind::success) {
                fail(session, put, in_quotes(put.name) + " was sent to " + code + ", but the check failed: " + sound.status().text);
                break;
            }
            put.phase = PutOn::Phase::done;
            put.outcome = sound.status().text;
            say(session, StatusKind::success, put.outcome);
            break;
        case PutOn::Phase::done:
        case PutOn::Phase::failed: break;
    }
    // Reached when a phase changed; the returns above, taken while still waiting, leave the step
    // as it is.
    follow_restore(session, put);
}

size_t Restore::count(RestoreStep::State state) const {
    return size_t(std::count_if(steps.begin(), steps.end(), [&](const RestoreStep& s) { return s.state == state; }));
}

// Builds the steps in slot order: the map's key sorts them by bank, then by program.
std::vector<RestoreStep> restore_steps(const params::ParamMap& map, const std::filesystem::path& folder) {
    std::map<unsigned, RestoreStep> by_slot;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        if (item.is_regular_file(error)) files.push_back(item.path());
    // Directory order is unspecified; sorting makes it predictable which of two files for one slot
    // is taken.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string name = util::path_utf8(file.filename());
        // Seven is the shortest usable name, a three-character label and the extension, as in
        // "E05.syx".
        if (name.size() < 7 || name.front() == '.') continue;
        std::string extension = name.substr(name.size() - 4);
        // Setting bit 0x20 lowers ASCII letters, so ".SYX" matches too; the dot already has that
        // bit.
        std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) { return char(c | 0x20); });
        if (extension != ".syx") continue;
        const auto slot = params::parse_program_label(std::string_view(name).substr(0, 3));
        // A longer name needs a space after the label: "E05 NAME.syx" is taken, "E051.syx" is not.
        if (!slot || !params::is_user_bank(slot->first) || (name.size() > 7 && name[3] != ' ')) continue;
        const unsigned key = slot->first * params::programs_per_bank + slot->second;
        if (by_slot.count(key)) continue;
        const auto program = library::read_program_file(map, file);
        // A file that cannot be read does not claim its slot, so a later one with the same label
        // still can.
        if (!program.image) continue;
        by_slot.emplace(key, RestoreStep{*slot, file, params::area_name(*program.image, map, "prog"), {}, {}});
    }
    std::vector<RestoreStep> steps;
    for (auto& [key, step] : by_slot) steps.push_back(std::move(step));
    return steps;
}

bool start_restore(Session& session, const std::filesystem::path& folder) {
    if (session.restore && !session.restore->finished()) {
        say(session, StatusKind::error, "A restore is under way: stop it first.");
        return false;
    }
    auto steps = restore_steps(*session.params, folder);
    if (steps.empty()) {
        say(session, StatusKind::error,
            "No program of a user slot in " + util::path_utf8(folder.filename()) + " (files named \"E05 NAME.syx\").");
        return false;
    }
    // The walk starts at the first step, but nothing is sent until `put_restore_step` is called.
    session.restore = Restore{folder, std::move(steps), 0};
    say(session, StatusKind::plain,
        "Restore: " + std::to_string(session.restore->steps.size()) + " programs, one slot at a time.");
    return true;
}

bool put_restore_step(Session& session) {
    if (!session.restore || session.restore->finished()) return false;
    RestoreStep& step = session.restore->steps[session.restore->at];
    if (step.state == RestoreStep::State::putting) return false;
    if (!put_on_unit(session, step.slot, step.file, step.name)) {
        // `at` stays on the failed step, so it can be tried again or skipped.
        step.state = RestoreStep::State::failed;
        // `put_on_unit` has just said its refusal, so the library's message is the reason.
        step.note = session.library.message;
        return false;
    }
    step.state = RestoreStep::State::putting;
    step.note.clear();
    return true;
}

void next_restore(Session& session) {
    if (!session.restore || session.restore->finished()) return;
    Restore& walk = *session.restore;
    // Goes on only from a step that was put; a failed or waiting one is left by `skip_restore`.
    if (walk.steps[walk.at].state != RestoreStep::State::put) return;
    ++walk.at;
    if (walk.finished())
        stop_restore(session);
    else
        put_restore_step(session);
}

void skip_restore(Session& session) {
    if (!session.restore || session.restore->finished()) return;
    Restore& walk = *session.restore;
    RestoreStep& step = walk.steps[walk.at];
    if (step.state == RestoreStep::State::putting) return;
    // A step already put keeps its state, so the final count still includes it.
    if (step.state != RestoreStep::State::put) step.state = RestoreStep::State::skipped;
    ++walk.at;
    if (walk.finished()) stop_restore(session);
}

void stop_restore(Session& session) {
    if (!session.restore) return;
    Restore& walk = *session.restore;
    // Only waiting steps become skipped; one being put, or failed, keeps its state.
    for (size_t i = walk.at; i < walk.steps.size(); ++i)
        if (walk.steps[i].state == RestoreStep::State::waiting) walk.steps[i].state = RestoreStep::State::skipped;
    walk.at = walk.steps.size();
    const size_t put = walk.count(RestoreStep::State::put);
    // Everything not put counts as left out, failures included: 3 put of 5 steps gives "3 of 5"
    // and "(2 left out)".
    const size_t left = walk.steps.size() - put;
    say(session, left ? StatusKind::plain : StatusKind::success,
        "Restore ended: " + std::to_string(put) + " of " + std::to_string(walk.steps.size()) +
            " programs put on their slots" + (left ? " (" + std::to_string(left) + " left out)" : "") +
            ". Each is stored once WRITE was pressed on the JD-Xi.");
}

}  // namespace session
