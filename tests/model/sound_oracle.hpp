#pragma once
// What must be true of the user's sound, the sound playing and the unit,
// worked out only from what the user did and what the unit did (the moves of
// the random test), never from the sound's own code. The random test tells it
// each move as it makes it and asks it, after every step that has settled,
// whether the sound and the unit agree with it, and, at the moment each status
// is shown, whether the status is true.
//
// The rules it keeps:
// - the user's sound is what the user chose (a program selected or read, a
//   file loaded, a program kept) changed by the user's edits, undo and redo;
//   a byte of it is known once a read brought it, a file carried it or an
//   edit wrote it, and a byte never read stays unknown whatever played since;
// - what plays is the user's sound, the stored sound while comparing, or the
//   program auditioned; once quiet the unit holds what plays, wherever it is
//   known, and the copy shows exactly that, known where it is known;
// - unsaved work is set by every change the user makes (edits, undo, redo, a
//   kept variation) and cleared only when the sound is saved whole or
//   replaced by the user's choice (select, load, keeping a program); a read
//   never clears it;
// - Compare's stored sound is the last read of the user's program that
//   nothing overtook (with what of it came), the last file loaded or the
//   last program kept;
// - every whole read of the unit's program that nothing overtook hands a copy
//   over for keeping, and every copy handed over as read is what the unit held;
// - a status that claims the unit holds something ("verified", "Now playing")
//   is true only when it held it at that moment, and one that says an area
//   differs only when it did.
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace model_test {

// Per byte of each area: 1 where it holds, 0 where not.
using Mask = std::unordered_map<std::string, std::vector<uint8_t>>;

// A sound byte by byte: its bytes and which of them are known.
struct Take {
    params::ProgramImage bytes;
    Mask known;

    bool is_known(const std::string& id, size_t p) const {
        auto it = known.find(id);
        return it != known.end() && p < it->second.size() && it->second[p];
    }
};

// Bytes written at an offset of an area.
struct Write {
    std::string area;
    size_t offset = 0;
    std::vector<uint8_t> bytes;
};

class Oracle {
public:
    enum class Playing { mine, stored, audition };

    explicit Oracle(const params::ParamMap& map) : map_(map) {
        for (const auto& area : map_.areas)
            if (params::is_program_area(area)) program_areas_.push_back(&area);
    }

    // ---- what the oracle says now -------------------------------------------
    Playing playing() const { return playing_; }
    const Take& mine() const { return mine_; }
    const Take& shown() const { return playing_ == Playing::audition ? audition_ : playing_ == Playing::stored ? *stored_ : mine_; }
    bool unsaved() const { return unsaved_; }
    bool can_undo() const { return playing_ == Playing::mine && done_ > 0; }
    bool can_redo() const { return playing_ == Playing::mine && done_ < steps_.size(); }
    bool has_stored() const { return stored_.has_value(); }
    bool connected() const { return connected_; }
    // The user acted on a program the unit was given (a select, the unit
    // coming back) before any read brought it: what the copy showed then was
    // still the program before.
    bool raced_a_select() const { return raced_; }
    // Edits are taken only while the user's sound plays, into an area it holds.
    bool can_edit(const std::string& area) const {
        return playing_ == Playing::mine && mine_.bytes.get(area) != nullptr;
    }

    // ---- the unit, as the test's world knows it ------------------------------
    // The unit holds `program` from now on as the user's sound (a select, a
    // power cycle and Connect, the user's Read): none of it known until a read
    // that nothing overtook brings it.
    void unit_replaced(const params::ProgramImage& program, int move, bool keeps_history) {
        Take next;
        for (const auto* area : program_areas_)
            if (const auto* bytes = program.get(area->id)) next.bytes.areas[area->id] = *bytes;
        if (keeps_history) clear_history_if_touched(next.bytes);
        else clear_history();
        mine_ = std::move(next);
        fresh_.clear();
        for (const auto& [id, bytes] : mine_.bytes.areas) fresh_[id].assign(bytes.size(), 1);
        playing_ = Playing::mine;
        audition_ = {};
        touch_all(move);
        replaced_at_ = move;
        ++replacements_;
        raced_ = false;
    }
    // The user acts on the sound: before the program given to the unit was read?
    void acting() {
        if (!read_since_replaced()) raced_ = true;
    }
    // Undo or redo of a step made before the program was read is acting on it too.
    void stepping(bool back) {
        if (playing_ != Playing::mine) return;
        if (back ? done_ > 0 && steps_[done_ - 1].before_read : done_ < steps_.size() && steps_[done_].before_read)
            raced_ = true;
    }
    bool read_since_replaced() const {
        for (const auto& [id, known] : mine_.known)
            if (std::find(known.begin(), known.end(), 1) != known.end()) return true;
        return mine_.bytes.areas.empty();
    }
    // The user's Read: the unit's bytes become the user's sound where the copy
    // held something else (nothing the user changed since is lost: the unit
    // has it).
    void user_read(const params::ProgramImage& unit, int move) {
        if (playing_ != Playing::mine) return;
        Take next = mine_;
        for (const auto* area : program_areas_) {
            const auto* bytes = unit.get(area->id);
            if (!bytes) continue;
            auto& mine = next.bytes.areas[area->id];
            mine.resize(bytes->size(), 0);
            for (size_t p = 0; p < bytes->size(); ++p)
                if (!is_fresh(area->id, p)) mine[p] = (*bytes)[p];
            next.known[area->id].resize(bytes->size(), 0);
            fresh_[area->id].assign(bytes->size(), 1);
        }
        clear_history_if_touched(next.bytes);
        mine_ = std::move(next);
        (void)move;
    }
    // A read posted at `posted` ended; `came` holds the bytes it brought.
    // Nothing that replaced what plays may have come between.
    // While comparing, what the stored sound never knew is the user's sound
    // on the unit: the read brings it into the stored sound shown.
    void read_done(int posted, const Mask& came) {
        if (replaced_at_ > posted) return;
        for (const auto& [id, bytes] : came) teach(id, [&](size_t p) { return p < bytes.size() && bytes[p]; });
    }
    // One reply of a read, come while the sound it was asked for still plays.
    void reply_came(const std::string& id, size_t offset, size_t length) {
        teach(id, [&](size_t p) { return p >= offset && p < offset + length; });
    }
    // The read that brings the unit's program as the user's sound: Compare's
    // stored sound from now on.
    // A Read while auditioning reads the program auditioned.
    void program_read(int posted) {
        if (replaced_at_ > posted || playing_ == Playing::stored) return;
        stored_ = playing_ == Playing::mine ? mine_ : audition_;
    }
    bool overtaken(int posted) const { return replaced_at_ > posted; }
    // How many times what plays was replaced so far: a read asked for before
    // the latest replacement (even within one move) holds parts of two sounds.
    int replacements() const { return replacements_; }

    // A knob turned on the unit.
    void panel(const Write& w, int move) {
        touch(w.area, w.offset, w.bytes.size(), move);
        auto apply = [&](Take& take) {
            auto* bytes = take.bytes.get(w.area);
            if (!bytes) return;
            auto& known = take.known[w.area];
            known.resize(bytes->size(), 0);
            for (size_t i = 0; i < w.bytes.size() && w.offset + i < bytes->size(); ++i) {
                (*bytes)[w.offset + i] = w.bytes[i];
                known[w.offset + i] = 1;
            }
        };
        if (playing_ == Playing::audition) {
            apply(audition_);
            return;
        }
        if (playing_ == Playing::stored) apply(*stored_);
        if (const auto* bytes = mine_.bytes.get(w.area)) {
            params::ProgramImage next = mine_.bytes;
            auto& area = next.areas[w.area];
            for (size_t i = 0; i < w.bytes.size() && w.offset + i < area.size(); ++i) area[w.offset + i] = w.bytes[i];
            (void)bytes;
            clear_history_if_touched(next);
        }
        apply(mine_);
        auto& fresh = fresh_[w.area];
        if (const auto* bytes = mine_.bytes.get(w.area)) fresh.resize(bytes->size(), 0);
        for (size_t i = 0; i < w.bytes.size() && w.offset + i < fresh.size(); ++i) fresh[w.offset + i] = 1;
    }
    void connection(bool up) { connected_ = up; }

    // ---- what the user does --------------------------------------------------
    // One step of edits (a drag, a wheel burst, a name).
    void change(const std::vector<Write>& writes, int move) {
        Step step;
        step.before_read = !read_since_replaced();
        for (const auto& w : writes) {
            auto& bytes = mine_.bytes.areas[w.area];
            for (size_t i = 0; i < w.bytes.size() && w.offset + i < bytes.size(); ++i) {
                const size_t p = w.offset + i;
                if (step.before.count({w.area, p}) == 0)
                    step.before[{w.area, p}] = {bytes[p], uint8_t(mine_.is_known(w.area, p))};
            }
        }
        for (const auto& w : writes) write(w.area, w.offset, w.bytes, move);
        for (const auto& [at, was] : step.before)
            step.after[at] = {(*mine_.bytes.get(at.first))[at.second], 1};
        record(std::move(step));
        unsaved_ = true;
    }
    void undo(int move) { apply_step(true, move); }
    void redo(int move) { apply_step(false, move); }

    void compare(bool on, int move) {
        if (on == (playing_ == Playing::stored)) return;
        if (on && (!stored_ || playing_ == Playing::audition)) return;
        touch_all(move);
        // A read running across the switch holds parts of both sounds.
        replaced_at_ = move;
        ++replacements_;
        if (on) {
            playing_ = Playing::stored;
            return;
        }
        playing_ = Playing::mine;
        for (auto& [id, known] : mine_.known) {
            auto& fresh = fresh_[id];
            fresh.resize(known.size(), 0);
            for (size_t p = 0; p < known.size(); ++p)
                if (known[p] && stored_->is_known(id, p)) fresh[p] = 1;
        }
    }

    // Another program plays while the user's sound waits aside. `claim`: the
    // status that may say it holds (empty for a preview).
    void audition(const params::ProgramImage& program, const std::string& label, int move) {
        if (playing_ == Playing::stored) compare(false, move);
        touch_all(move);
        audition_ = whole(program);
        audition_label_ = label;
        playing_ = Playing::audition;
        replaced_at_ = move;
        ++replacements_;
        claims_["audition:" + label] = {audition_, move};
        last_send_ = "audition:" + label;
    }
    void preview(const params::ProgramImage& program, int move) {
        if (playing_ == Playing::stored) compare(false, move);
        touch_all(move);
        audition_ = whole(program);
        playing_ = Playing::audition;
        replaced_at_ = move;
        ++replacements_;
    }
    void end_audition(int move) {
        if (playing_ != Playing::audition) return;
        touch_all(move);
        playing_ = Playing::mine;
        replaced_at_ = move;
        ++replacements_;
        // Back: every known byte of the user's sound is sent where the unit
        // holds the audition's.
        for (auto& [id, known] : mine_.known) fresh_[id] = known;
        claims_["back"] = {mine_, move};
        last_send_ = "back";
    }
    // What plays is now the user's sound, replacing the work by the user's
    // choice (Enter, a load): Compare goes back to it, no step leads back.
    void replaced_by_choice(int move) {
        clear_history();
        stored_ = mine_;
        unsaved_ = false;
        playing_ = Playing::mine;
        replaced_at_ = move;
        ++replacements_;
    }
    // Enter: the program auditioned becomes the user's sound.
    void keep(int move) {
        if (playing_ != Playing::audition) return;
        touch_all(move);
        mine_ = audition_;
        for (const auto& [id, bytes] : mine_.bytes.areas) fresh_[id].assign(bytes.size(), 1);
        replaced_by_choice(move);
        raced_ = false;
        claims_["keep"] = {mine_, move};
        kept_label_ = audition_label_;
    }
    // Explore's Keep: the program auditioned becomes the user's sound as one
    // step of edits.
    void keep_as_edit(int move) {
        if (playing_ != Playing::audition) return;
        touch_all(move);
        Step step;
        for (const auto& [id, bytes] : audition_.bytes.areas) {
            const auto* before = mine_.bytes.get(id);
            for (size_t p = 0; p < bytes.size(); ++p) {
                const uint8_t was = before && p < before->size() ? (*before)[p] : 0;
                const bool was_known = mine_.is_known(id, p);
                if (was_known && was == bytes[p]) continue;
                step.before[{id, p}] = {was, uint8_t(was_known)};
                step.after[{id, p}] = {bytes[p], 1};
            }
        }
        for (const auto& [id, bytes] : audition_.bytes.areas) {
            mine_.bytes.areas[id] = bytes;
            mine_.known[id].assign(bytes.size(), 1);
            fresh_[id].assign(bytes.size(), 1);
        }
        if (!step.after.empty()) {
            record(std::move(step));
            unsaved_ = true;
        }
        playing_ = Playing::mine;
        replaced_at_ = move;
        ++replacements_;
        claims_["keep"] = {mine_, move};
    }
    // A file's program data (the sets it carried inside program areas) over
    // the sound shown.
    void load(const std::vector<Write>& sets, int move) {
        Take next = shown();
        Mask fresh = playing_ == Playing::mine ? fresh_ : next.known;
        Take file;
        for (const auto& w : sets) {
            auto& bytes = next.bytes.areas[w.area];
            const size_t size = params::area_by_id(map_, w.area).size;
            bytes.resize(size, 0);
            auto& known = next.known[w.area];
            known.resize(size, 0);
            auto& f = fresh[w.area];
            f.resize(size, 0);
            auto& file_bytes = file.bytes.areas[w.area];
            file_bytes.resize(size, 0);
            auto& file_known = file.known[w.area];
            file_known.resize(size, 0);
            for (size_t i = 0; i < w.bytes.size() && w.offset + i < size; ++i) {
                bytes[w.offset + i] = file_bytes[w.offset + i] = w.bytes[i];
                known[w.offset + i] = file_known[w.offset + i] = 1;
                f[w.offset + i] = connected_;
            }
        }
        touch_all(move);
        mine_ = std::move(next);
        fresh_ = std::move(fresh);
        replaced_by_choice(move);
        // A file that carries every area replaces whatever the race left.
        if (file.bytes.areas.size() == program_areas_.size()) raced_ = false;
        claims_["file"] = {std::move(file), move};
        last_send_ = "file";
    }
    void select(const params::ProgramImage& program, int move) {
        stored_.reset();
        unit_replaced(program, move, false);
        unsaved_ = false;
    }
    void saved_whole() { unsaved_ = false; }
    // The read after a select ended: steps made before it started from the
    // program before, and no undo leads back to that.
    void selected_program_in() { clear_history(); }
    void changed() { unsaved_ = true; }
    // Whether the unit's program differs from the user's sound where the
    // sound is known: meeting the unit holding unsaved work then asks.
    bool differs_from_mine(const params::ProgramImage& unit) const {
        for (const auto* area : program_areas_) {
            const auto* want = mine_.bytes.get(area->id);
            if (!want) continue;
            const auto* got = unit.get(area->id);
            for (size_t p = 0; p < want->size(); ++p)
                if (mine_.is_known(area->id, p) && (!got || p >= got->size() || (*got)[p] != (*want)[p])) return true;
        }
        return false;
    }

    // Writes the unit ignores: the area may differ from now on, and only a
    // status may say so.
    void ignoring(const std::string& area) { tainted_.insert(area); }
    // After the unit again keeps writes: what it holds of those areas is what
    // the check read showed the user.
    void ignoring_ended(const params::ProgramImage& unit) {
        for (const auto& id : tainted_) {
            const auto* bytes = unit.get(id);
            if (!bytes) continue;
            for (Take* take : {&mine_, &audition_}) {
                if (!take->bytes.get(id)) continue;
                take->bytes.areas[id] = *bytes;
                take->known[id].assign(bytes->size(), 1);
            }
            fresh_[id].assign(bytes->size(), 1);
        }
        tainted_.clear();
    }

    // ---- judgments -----------------------------------------------------------
    // Whether the unit holds what plays, in every known byte; labels of the
    // areas where it does not.
    std::vector<std::string> unit_parts_ways(const params::ProgramImage& unit) const {
        std::vector<std::string> out;
        const Take& plays = shown();
        for (const auto* area : program_areas_) {
            if (tainted_.count(area->id)) continue;
            const auto* want = plays.bytes.get(area->id);
            const auto* held = unit.get(area->id);
            if (!want || !held) continue;
            for (size_t p = 0; p < want->size() && p < held->size(); ++p) {
                if (!plays.is_known(area->id, p)) continue;
                if (playing_ == Playing::mine && !is_fresh(area->id, p)) continue;
                if ((*want)[p] != (*held)[p]) {
                    out.push_back(area->label + " byte " + std::to_string(p) + ": the unit holds " +
                                  std::to_string((*held)[p]) + ", it should hold " + std::to_string((*want)[p]));
                    break;
                }
            }
        }
        return out;
    }
    // Whether the copy shows what plays: the same bytes where known, and known
    // exactly where it is known. `known(area, p)` asks the copy.
    template <class Known>
    std::vector<std::string> copy_parts_ways(const params::ProgramImage& image, Known known) const {
        std::vector<std::string> out;
        const Take& plays = shown();
        for (const auto* area : program_areas_) {
            if (tainted_.count(area->id)) continue;
            const auto* want = plays.bytes.get(area->id);
            const auto* got = image.get(area->id);
            for (size_t p = 0; p < area->size; ++p) {
                const bool should = plays.is_known(area->id, p);
                const bool does = known(area->id, p);
                if (should != does) {
                    out.push_back(area->label + " byte " + std::to_string(p) +
                                  (should ? " is known but the copy says not" : " was never read but the copy says known"));
                    break;
                }
                if (should && (!got || p >= got->size() || (*got)[p] != (*want)[p])) {
                    out.push_back(area->label + " byte " + std::to_string(p) + ": the copy shows " +
                                  (got && p < got->size() ? std::to_string((*got)[p]) : "nothing") + ", it should be " +
                                  std::to_string((*want)[p]));
                    break;
                }
            }
        }
        return out;
    }
    // Compare's stored sound against the sound's: equal wherever the oracle knows it.
    std::vector<std::string> stored_parts_ways(const params::ProgramImage& stored) const {
        std::vector<std::string> out;
        if (!stored_) return out;
        for (const auto* area : program_areas_) {
            if (tainted_.count(area->id)) continue;
            const auto* want = stored_->bytes.get(area->id);
            const auto* got = stored.get(area->id);
            if (!want) continue;
            for (size_t p = 0; p < want->size(); ++p)
                if (stored_->is_known(area->id, p) && (!got || p >= got->size() || (*got)[p] != (*want)[p])) {
                    out.push_back(area->label + " byte " + std::to_string(p));
                    break;
                }
        }
        return out;
    }

    // A copy of the unit's program handed over by a read posted at `since`:
    // where the unit held something else in a byte nothing changed since.
    std::vector<std::string> unit_lacked(const params::ProgramImage& program, const params::ProgramImage& unit,
                                         int since) const {
        return differing({whole(program), since}, unit, nullptr);
    }

    // A status shown at this moment, with the unit's memory at this moment:
    // nothing when it is true (or claims nothing the oracle can judge).
    std::optional<std::string> judge_status(const std::string& text, const params::ProgramImage& unit) const {
        static const std::string auditioning = "Auditioning ", verified = ": verified, the JD-Xi holds it.";
        static const std::string now_playing = "Now playing ", differ = "Sent, but these differ when read back: ";
        auto holds = [&](const std::string& key) -> std::optional<std::string> {
            auto it = claims_.find(key);
            if (it == claims_.end()) return std::nullopt;
            const auto wrong = differing(it->second, unit, nullptr);
            if (wrong.empty()) return std::nullopt;
            return "the unit does not hold it: " + join(wrong);
        };
        if (text.rfind(auditioning, 0) == 0 && text.size() > verified.size() &&
            text.compare(text.size() - verified.size(), verified.size(), verified) == 0)
            return holds("audition:" + text.substr(auditioning.size(), text.size() - verified.size() - auditioning.size()));
        if (text == "Back to your sound: verified, the JD-Xi holds it.") return holds("back");
        if (text == "Verified: the JD-Xi holds your sound.") return holds("keep");
        if (text.rfind("Sent and verified: the JD-Xi holds exactly the file.", 0) == 0) return holds("file");
        if (text.rfind(now_playing, 0) == 0) {
            if (text != now_playing + kept_label_ + ".") return "names another program than the one kept (" + kept_label_ + ")";
            return holds("keep");
        }
        if (text.rfind(differ, 0) == 0) {
            auto it = claims_.find(last_send_);
            if (it == claims_.end()) return std::nullopt;
            std::string list = text.substr(differ.size());
            list = list.substr(0, std::min(list.find(';'), list.find(" (")));
            std::vector<std::string> labels;
            for (size_t from = 0; from <= list.size();) {
                const size_t comma = std::min(list.find(", ", from), list.size());
                labels.push_back(list.substr(from, comma - from));
                from = comma + 2;
            }
            std::vector<std::string> held;
            for (const auto& label : labels) {
                const params::Area* area = nullptr;
                for (const auto* a : program_areas_)
                    if (a->label == label) area = a;
                if (!area) continue;
                const std::set<std::string> only{area->id};
                bool judged = false;
                if (!differing(it->second, unit, &only, &judged).empty() || !judged) continue;
                held.push_back(label);
            }
            if (!held.empty()) return "the unit holds what was sent in " + join(held);
        }
        return std::nullopt;
    }

private:
    // What a read brought of an area (the bytes `came` says), where the
    // unit still held the shown sound's value: known from now on.
    template <class Came>
    void teach(const std::string& id, Came came) {
        if (playing_ == Playing::audition) return;
        Take& shown = playing_ == Playing::mine ? mine_ : *stored_;
        const auto* area = shown.bytes.get(id);
        if (!area) return;
        auto& known = shown.known[id];
        known.resize(area->size(), 0);
        for (size_t p = 0; p < known.size(); ++p)
            if (came(p) && is_fresh(id, p)) known[p] = 1;
    }

    struct Claim {
        Take target;
        int move = 0;
    };
    // A step: each byte it changes, (value, known) before and after.
    using At = std::pair<std::string, size_t>;
    struct Step {
        std::map<At, std::pair<uint8_t, uint8_t>> before, after;
        bool before_read = false;  // made while the program it changed was not read yet
    };

    static std::string join(const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
        return out;
    }

    Take whole(const params::ProgramImage& program) const {
        Take take;
        for (const auto* area : program_areas_)
            if (const auto* bytes = program.get(area->id); bytes && bytes->size() == area->size) {
                take.bytes.areas[area->id] = *bytes;
                take.known[area->id].assign(bytes->size(), 1);
            }
        return take;
    }

    bool is_fresh(const std::string& id, size_t p) const {
        auto it = fresh_.find(id);
        return it != fresh_.end() && p < it->second.size() && it->second[p];
    }

    // Areas (in `only`, or all) where the unit lacks the claim's target in a
    // byte nothing changed on the unit since the claim's move.
    std::vector<std::string> differing(const Claim& claim, const params::ProgramImage& unit,
                                       const std::set<std::string>* only, bool* judged = nullptr) const {
        std::vector<std::string> out;
        for (const auto* area : program_areas_) {
            if (only && !only->count(area->id)) continue;
            const auto* want = claim.target.bytes.get(area->id);
            const auto* held = unit.get(area->id);
            if (!want || !held) continue;
            const auto changed = changed_at_.find(area->id);
            for (size_t p = 0; p < want->size() && p < held->size(); ++p) {
                if (!claim.target.is_known(area->id, p)) continue;
                if (changed != changed_at_.end() && p < changed->second.size() && changed->second[p] > claim.move)
                    continue;
                if (judged) *judged = true;
                if ((*want)[p] != (*held)[p]) {
                    out.push_back(area->label + " byte " + std::to_string(p) + " holds " + std::to_string((*held)[p]) +
                                  " not " + std::to_string((*want)[p]));
                    break;
                }
            }
        }
        return out;
    }

    void touch(const std::string& id, size_t offset, size_t length, int move) {
        auto& at = changed_at_[id];
        at.resize(params::area_by_id(map_, id).size, 0);
        for (size_t p = offset; p < offset + length && p < at.size(); ++p) at[p] = move;
    }
    void touch_all(int move) {
        for (const auto* area : program_areas_) touch(area->id, 0, area->size, move);
    }

    void write(const std::string& id, size_t offset, const std::vector<uint8_t>& bytes, int move) {
        auto& area = mine_.bytes.areas[id];
        auto& known = mine_.known[id];
        auto& fresh = fresh_[id];
        known.resize(area.size(), 0);
        fresh.resize(area.size(), 0);
        for (size_t i = 0; i < bytes.size() && offset + i < area.size(); ++i) {
            area[offset + i] = bytes[i];
            known[offset + i] = 1;
            fresh[offset + i] = connected_;
        }
        touch(id, offset, bytes.size(), move);
    }

    void record(Step step) {
        if (step.after.empty()) return;
        steps_.resize(done_);
        steps_.push_back(std::move(step));
        done_ = steps_.size();
    }
    void apply_step(bool back, int move) {
        if (playing_ != Playing::mine) return;
        if (back ? done_ == 0 : done_ == steps_.size()) return;
        const Step& step = steps_[back ? done_ - 1 : done_];
        for (const auto& [at, v] : back ? step.before : step.after) {
            auto& area = mine_.bytes.areas[at.first];
            auto& known = mine_.known[at.first];
            auto& fresh = fresh_[at.first];
            known.resize(area.size(), 0);
            fresh.resize(area.size(), 0);
            area[at.second] = v.first;
            known[at.second] = v.second;
            // A byte never read is not sent: the unit keeps what it had.
            fresh[at.second] = v.second && connected_;
            touch(at.first, at.second, 1, move);
        }
        done_ = back ? done_ - 1 : done_ + 1;
        unsaved_ = true;
    }
    void clear_history() {
        steps_.clear();
        done_ = 0;
    }
    // Steps made on bytes the unit now holds otherwise are of no use: the
    // history goes when new bytes arrive within the span of a step's changes.
    void clear_history_if_touched(const params::ProgramImage& next) {
        for (const auto& [id, bytes] : next.areas) {
            const auto* was = mine_.bytes.get(id);
            if (!was) continue;
            std::optional<size_t> low, high;
            for (size_t p = 0; p < bytes.size() && p < was->size(); ++p)
                if (bytes[p] != (*was)[p]) {
                    if (!low) low = p;
                    high = p;
                }
            if (!low) continue;
            for (const auto& step : steps_)
                for (const auto& [at, v] : step.after)
                    if (at.first == id && at.second >= *low && at.second <= *high) {
                        clear_history();
                        return;
                    }
        }
    }

    const params::ParamMap& map_;
    std::vector<const params::Area*> program_areas_;
    Take mine_;
    Mask fresh_;  // bytes of the user's sound the unit holds while it plays
    std::optional<Take> stored_;
    Take audition_;
    std::string audition_label_, kept_label_;
    Playing playing_ = Playing::mine;
    bool unsaved_ = false;
    bool connected_ = true;
    bool raced_ = false;
    int replacements_ = 0;
    std::deque<Step> steps_;
    size_t done_ = 0;
    int replaced_at_ = 0;  // the last move that changed what plays wholesale
    std::set<std::string> tainted_;
    // Per byte of the unit: the last move that may have changed it.
    std::unordered_map<std::string, std::vector<int>> changed_at_;
    std::map<std::string, Claim> claims_;
    std::string last_send_;  // the claim a "differ" speaks of
};

}  // namespace model_test
