/*
 * Keeps the undo and redo steps of the editor and plays them back into the image. record_change
 * cuts the old bytes out of an area and hands them to History::record, which opens a new step or
 * extends the last one. undo and redo move done_, the number of steps in effect, and apply writes
 * the bytes and queues them for sending. Since apply does not go through record, playing a step
 * back adds none.
 */
#include "app/history.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/editor_app.hpp"

namespace app {

namespace {

bool same_place(const HistoryChange& a, const HistoryChange& b) {
    return a.area_id == b.area_id && a.offset == b.offset && a.before.size() == b.before.size();
}

// Writes `bytes` into the image at the change's place and queues them.
void apply(EditorApp& app, const HistoryChange& change, const std::vector<uint8_t>& bytes) {
    // A change whose area is absent or too short is skipped whole, never written in part.
    auto* area = app.image.get(change.area_id);
    if (!area || change.offset + bytes.size() > area->size()) return;
    std::copy(bytes.begin(), bytes.end(), area->begin() + std::ptrdiff_t(change.offset));
    app.text_cache.erase(change.area_id);
    // The offset is added to the linear form of the address, where plain addition is valid.
    const uint32_t address = params::area_by_id(*app.params, change.area_id).address.linear() + uint32_t(change.offset);
    app.pending_edits.set(address, bytes);
    app.edited = true;
}

std::optional<std::string> tooltip(const char* verb, const HistoryStep* step) {
    if (!step) return std::nullopt;
    return std::string(verb) + " " + step->label;
}

}  // namespace

void History::record(HistoryChange change, std::string_view label, std::string_view key, Clock::time_point now) {
    // The announced gesture counts for one record only, and is used up even when the change turns
    // out to be empty.
    const Gesture gesture = std::exchange(next_, Gesture::single);
    if (change.before == change.after) return;
    // Joining needs the same key and gesture with nothing undone since: a hold must be the same
    // hold, a wheel turn must follow the previous one within wheel_burst. Gesture::single never
    // joins.
    const bool joins = tail_ && done_ == steps_.size() && done_ > 0 && tail_->key == key &&
                       tail_->gesture == gesture &&
                       ((gesture == Gesture::hold && tail_->hold == hold_) ||
                        (gesture == Gesture::wheel && now - tail_->at <= wheel_burst));
    if (joins) {
        auto& changes = steps_.back().changes;
        auto same = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return same_place(c, change); });
        // The first `before` is kept and only `after` moves on: 10 to 11, then 11 to 12, leaves
        // one change from 10 to 12.
        if (same != changes.end())
            same->after = std::move(change.after);
        else
            changes.push_back(std::move(change));
    } else {
        // A new step drops those that could still be redone.
        steps_.erase(steps_.begin() + std::ptrdiff_t(done_), steps_.end());
        steps_.push_back(HistoryStep{std::string(label), {std::move(change)}});
        if (steps_.size() > capacity) steps_.pop_front();
        // Set after the trim, so that it matches the size even when the oldest step was dropped.
        done_ = steps_.size();
    }
    // The time is renewed at each record, so a wheel burst lasts as long as its single pauses stay
    // short.
    tail_ = Tail{std::string(key), gesture, hold_, now};
}

const HistoryStep* History::undo_step() const { return done_ > 0 ? &steps_[done_ - 1] : nullptr; }

const HistoryStep* History::redo_step() const { return done_ < steps_.size() ? &steps_[done_] : nullptr; }

// The pointer leads into steps_, so use it before the next record or clear. Forgetting the tail
// makes the next edit start its own step.
const HistoryStep* History::undo() {
    const HistoryStep* step = undo_step();
    if (step) --done_;
    tail_.reset();
    return step;
}

const HistoryStep* History::redo() {
    const HistoryStep* step = redo_step();
    if (step) ++done_;
    tail_.reset();
    return step;
}

void History::clear() {
    steps_.clear();
    done_ = 0;
    tail_.reset();
    next_ = Gesture::single;
}

void record_change(EditorApp& app, std::string_view area_id, size_t offset, const std::vector<uint8_t>& area_before,
                   const std::vector<uint8_t>& written, std::string_view name) {
    // `area_before` is the whole area as it was before the write; a write reaching past its end is
    // not recorded.
    if (offset + written.size() > area_before.size()) return;
    HistoryChange change{std::string(area_id), offset,
                         std::vector<uint8_t>(area_before.begin() + std::ptrdiff_t(offset),
                                              area_before.begin() + std::ptrdiff_t(offset + written.size())),
                         written};
    const std::string label = std::string(name) + " (" + params::area_by_id(*app.params, area_id).label + ")";
    const std::string key = std::string(area_id) + ":" + std::to_string(offset);
    app.history.record(std::move(change), label, key, app.now());
}

bool undo(EditorApp& app) {
    // Tested before the history moves, so a refused undo does not use up a step.
    if (app.compare.on()) return false;
    const HistoryStep* step = app.history.undo();
    if (!step) return false;
    // Backwards, because changes in a step may overlap. If {1,2} became {3,4} and then its first
    // byte 3 became 5, restoring 3 and then {1,2} is right; the other order would leave {3,2}.
    for (auto c = step->changes.rbegin(); c != step->changes.rend(); ++c) apply(app, *c, c->before);
    return true;
}

bool redo(EditorApp& app) {
    if (app.compare.on()) return false;
    const HistoryStep* step = app.history.redo();
    if (!step) return false;
    for (const auto& c : step->changes) apply(app, c, c.after);
    return true;
}

void history_keys(EditorApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    // A text field keeps its own undo.
    if (!io.KeyCtrl || io.WantTextInput) return;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z))) {
        if (io.KeyShift)
            redo(app);
        else
            undo(app);
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Y))) {
        redo(app);
    }
}

std::optional<std::string> undo_tooltip(const EditorApp& app) { return tooltip("Undo", app.history.undo_step()); }

std::optional<std::string> redo_tooltip(const EditorApp& app) { return tooltip("Redo", app.history.redo_step()); }

}  // namespace app
