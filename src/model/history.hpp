#pragma once
// The undo history: every change made in the window, as (area, offset, old
// bytes, new bytes), grouped into steps the way the user made them: one click
// or typed value is a step, a knob drag from press to release is one step, and
// wheel turns on one control with less than half a second between them are
// one step.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace model {

struct HistoryChange {
    std::string area_id;
    size_t offset = 0;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
};

// Where the sound came from before and after a step that brought in another
// sound (a program kept from the library).
struct OriginChange {
    std::string before;
    std::string after;
};

struct HistoryStep {
    std::string label;  // "Cutoff (Digital 1 partial 1)"
    std::vector<HistoryChange> changes;
    std::optional<OriginChange> origin;
};

// How the next recorded change was made.
enum class Gesture {
    single,  // a click, a typed value, a name
    hold,    // part of the press-to-release of the last begin_hold()
    wheel,   // a wheel step
};

class History {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t capacity = 1000;
    static constexpr std::chrono::milliseconds wheel_burst{500};

    // A control was pressed (or a field took the keyboard): its changes until
    // the next press join one step.
    void begin_hold() { ++hold_; }
    // The next change comes from `gesture` (a control says so before it writes).
    void next_from(Gesture gesture) { next_ = gesture; }

    // One write. `key` names the control (area id and offset). Joins the last
    // step when it continues the same hold or wheel burst of the same control;
    // otherwise starts a step, dropping every step undone before. A change that
    // changes nothing is not kept.
    void record(HistoryChange change, std::string_view label, std::string_view key, Clock::time_point now);

    // The step an undo or a redo would apply, if any.
    const HistoryStep* undo_step() const;
    const HistoryStep* redo_step() const;
    // Moves over that step and returns it.
    const HistoryStep* undo();
    const HistoryStep* redo();

    // A whole step made at once (a sound chosen among several): done, after
    // the steps done so far; nothing joins it.
    void record_step(HistoryStep step);

    void clear();
    size_t size() const { return steps_.size(); }
    // Whether a step (done or undone) changes a byte of [offset, offset + length)
    // of the area.
    bool touches(std::string_view area_id, size_t offset, size_t length) const;

private:
    std::deque<HistoryStep> steps_;
    size_t done_ = 0;  // steps_[0, done_) are applied
    Gesture next_ = Gesture::single;
    uint64_t hold_ = 0;
    // How the last step was made, for joining.
    struct Tail {
        std::string key;
        Gesture gesture = Gesture::single;
        uint64_t hold = 0;
        Clock::time_point at;
    };
    std::optional<Tail> tail_;
};

}  // namespace model
