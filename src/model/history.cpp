/*
 * Keeps the steps in one line with done_ as the boundary: those before it are applied, those from
 * it on can be redone. Recording cuts off the undone steps before it appends; undo and redo only
 * move done_ and leave applying the bytes to the caller. tail_ remembers how the latest change was
 * made, so that record can extend its step.
 */
#include "model/history.hpp"

#include <algorithm>
#include <utility>

namespace model {

namespace {

bool same_place(const HistoryChange& a, const HistoryChange& b) {
    return a.area_id == b.area_id && a.offset == b.offset && a.before.size() == b.before.size();
}

}  // namespace

void History::record(HistoryChange change, std::string_view label, std::string_view key, Clock::time_point now) {
    // Taken before the early return, so even a change that alters nothing uses up the announced
    // gesture.
    const Gesture gesture = std::exchange(next_, Gesture::single);
    if (change.before == change.after) return;
    // Gesture::single matches neither branch and so starts a new step. Wheel time counts from the
    // previous recorded turn: turns at 0, 400 and 800 ms form one step.
    const bool joins = tail_ && done_ == steps_.size() && done_ > 0 && tail_->key == key &&
                       tail_->gesture == gesture &&
                       ((gesture == Gesture::hold && tail_->hold == hold_) ||
                        (gesture == Gesture::wheel && now - tail_->at <= wheel_burst));
    if (joins) {
        auto& changes = steps_.back().changes;
        auto same = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return same_place(c, change); });
        // The first before is kept: 10 to 20, then 20 to 30, undoes straight to 10.
        if (same != changes.end())
            same->after = std::move(change.after);
        else
            changes.push_back(std::move(change));
    } else {
        steps_.erase(steps_.begin() + std::ptrdiff_t(done_), steps_.end());
        steps_.push_back(HistoryStep{std::string(label), {std::move(change)}, std::nullopt});
        if (steps_.size() > capacity) steps_.pop_front();
        done_ = steps_.size();
    }
    tail_ = Tail{std::string(key), gesture, hold_, now};
}

const HistoryStep* History::undo_step() const { return done_ > 0 ? &steps_[done_ - 1] : nullptr; }

const HistoryStep* History::redo_step() const { return done_ < steps_.size() ? &steps_[done_] : nullptr; }

const HistoryStep* History::undo() {
    const HistoryStep* step = undo_step();
    if (step) --done_;
    // Keeps a control that is still held from extending this step after an undo and a redo.
    tail_.reset();
    return step;
}

const HistoryStep* History::redo() {
    const HistoryStep* step = redo_step();
    if (step) ++done_;
    tail_.reset();
    return step;
}

void History::record_step(HistoryStep step) {
    next_ = Gesture::single;
    if (step.changes.empty()) return;
    steps_.erase(steps_.begin() + std::ptrdiff_t(done_), steps_.end());
    steps_.push_back(std::move(step));
    if (steps_.size() > capacity) steps_.pop_front();
    done_ = steps_.size();
    tail_.reset();
}

void History::clear() {
    steps_.clear();
    done_ = 0;
    tail_.reset();
    next_ = Gesture::single;
}

bool History::touches(std::string_view area_id, size_t offset, size_t length) const {
    // Ranges are half open: a change at [4, 6) overlaps a query of [5, 8) but not [6, 7).
    for (const auto& step : steps_)
        for (const auto& c : step.changes)
            if (c.area_id == area_id && c.offset < offset + length && offset < c.offset + c.before.size())
                return true;
    return false;
}

}  // namespace model
