#pragma once
// A press whose pointer arrived in the same instant (a touch screen, a pen
// tablet, a remote desktop, a test tool) would reach the toolkit in the frame
// that first sees the pointer's new place. A widget that goes by what was
// hovered in the frame before (a list row beside its star) lets such a click
// pass, and so does the first click after a dialog. The shell shows the
// pointer's arrival in one frame and the press in the next: every click
// counts. Window-system free; the shell feeds it.
#include <cstddef>

namespace app {

class PointerTaps {
public:
    static constexpr size_t buttons = 5;

    // The pointer moved or entered the window, or the window took the focus.
    void moved() { moved_ = true; }
    // A button went down; held back when the pointer arrived with it.
    void pressed(int button) {
        if (button >= 0 && size_t(button) < buttons && moved_) held_[size_t(button)] = true;
    }

    // Before a frame is built, over the buttons as the toolkit's backend set
    // them: a press held back is not down yet; one held back for the frame
    // before is down now (also when the button was let go meanwhile, so the
    // click is whole). True when the next frame must follow at once: a press
    // waits, or one shown now may be let go already (with no event to come).
    bool before_frame(bool (&down)[buttons]) {
        bool waiting = false;
        for (size_t b = 0; b < buttons; ++b) {
            if (due_[b]) {
                down[b] = true;
                waiting = true;
            }
            due_[b] = held_[b];
            if (held_[b]) {
                down[b] = false;
                waiting = true;
            }
            held_[b] = false;
        }
        moved_ = false;
        return waiting;
    }

private:
    bool moved_ = false;
    bool held_[buttons] = {};
    bool due_[buttons] = {};
};

}  // namespace app
