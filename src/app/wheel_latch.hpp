#pragma once
// Which part of the window a wheel gesture belongs to. A gesture is wheel
// movement with no pause longer than `still`: it goes to what was under the
// pointer when it began (a knob, or the page), and keeps going there, as a
// browser latches a scroll to the area it started in. Scrolling a page full of
// knobs therefore never turns the knobs that pass under the pointer.
#include <cstdint>

namespace app {

class WheelLatch {
public:
    using Id = uint32_t;                  // an ImGuiID; 0 is the page
    static constexpr double still = 0.4;  // seconds without wheel movement that end a gesture

    // At the start of every frame, before any control asks: whether the wheel
    // moved in this frame, at `now` (seconds). Movement after a pause begins a
    // gesture; one that no control took in its first frame is the page's.
    void frame_begin(bool wheel_moved, double now) {
        if (beginning_) owner_ = 0;
        beginning_ = false;
        now_ = now;
        if (!wheel_moved) return;
        if (running()) {
            last_ = now;
            return;
        }
        beginning_ = true;
        last_ = now;
    }
    // Whether the control `id`, under the pointer, holds the wheel (the page
    // does not scroll under it). `was_under`: it was under the pointer in the
    // frame before too, so a gesture beginning now began on it; a control that
    // the page's scroll just brought under the pointer never does.
    bool holds(Id id, bool was_under) const {
        if (beginning_) return was_under;
        return !running() || owner_ == id;
    }
    // The control under the pointer, holding the wheel, takes this frame's
    // movement: it owns the gesture from now on.
    void take(Id id) {
        owner_ = id;
        beginning_ = false;
    }
    // A click on a control: the wheel right after it turns that control.
    void clicked(Id id, double now) {
        owner_ = id;
        beginning_ = false;
        last_ = now;
    }

private:
    bool running() const { return now_ - last_ <= still; }
    Id owner_ = 0;
    bool beginning_ = false;  // this frame began a gesture that no control took yet
    double now_ = 0;
    double last_ = -1e9;  // when the wheel last moved (or a control was clicked)
};

}  // namespace app
