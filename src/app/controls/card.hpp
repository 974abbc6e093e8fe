#pragma once
// The card frame and the wrapping row that every card and page lays out with.
#include <imgui.h>

namespace app {

// A card: frame with fill #26211A, outline #3E372C, radius 12, margins 12/12/10/10
// around content exactly `content_width` wide (the card is content_width + 26
// wide with its outline). Everything between begin and end is its content, and
// the available width inside is the content width. After end_card the card is
// the last item (its rectangle is the frame).
void begin_card(float content_width);
void end_card();

// A row of items that wraps when the next item does not fit the available width.
// Items stand `spacing_x` apart, lines `spacing_y` apart.
class WrapRow {
public:
    WrapRow(float spacing_x, float spacing_y);
    ~WrapRow();
    WrapRow(const WrapRow&) = delete;
    WrapRow& operator=(const WrapRow&) = delete;
    // Call before each item of the given width.
    void item(float width);
    // End the current line (the next item starts a new one).
    void break_line();

private:
    float spacing_x_, spacing_y_;
    float start_x_, limit_x_;
    float used_ = 0;
    bool first_ = true;
    bool break_ = false;
};

}  // namespace app
