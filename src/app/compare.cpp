/*
 * Switches the editor and the connected unit between a reference sound and the user's edits.
 * Switching on keeps a snapshot of the edits and puts the reference into the image; switching off
 * puts the edits back. The byte differences go into an outbox, which compare_frame empties once
 * the pending edits have left. Reads either confirm the current reference or replace it, and a
 * change of sound resets the whole state.
 */
#include "app/compare.hpp"

#include <utility>

#include "app/editor_app.hpp"
#include "params/sysex.hpp"

namespace app {

namespace {

// Puts `areas` into the image (the name buffers follow).
void show(EditorApp& app, const params::ProgramImage& areas) {
    for (const auto& [id, bytes] : areas.areas) app.image.areas[id] = bytes;
    app.text_cache.clear();
}

}  // namespace

// Sends one continuous range per area: from 1 2 3 4 to 1 9 3 8 it carries 9 3 8 at offset 1,
// including the unchanged 3. Areas missing from either image or of unequal size are skipped.
std::vector<midi::Bytes> switch_messages(const params::ParamMap& map, const params::ProgramImage& from,
                                         const params::ProgramImage& to) {
    std::vector<midi::Bytes> out;
    for (const auto& area : map.areas) {
        if (!params::is_program_area(area)) continue;
        const auto* a = from.get(area.id);
        const auto* b = to.get(area.id);
        if (!a || !b || a->size() != b->size()) continue;
        size_t first = 0;
        while (first < b->size() && (*a)[first] == (*b)[first]) ++first;
        if (first == b->size()) continue;
        // Needs no lower bound, because the difference found at `first` stops it.
        size_t last = b->size() - 1;
        while ((*a)[last] == (*b)[last]) --last;
        out.push_back(params::data_set(area.address.linear() + uint32_t(first),
                                       std::vector<uint8_t>(b->begin() + std::ptrdiff_t(first),
                                                            b->begin() + std::ptrdiff_t(last + 1))));
    }
    return out;
}

void set_compare(EditorApp& app, bool on) {
    CompareState& c = app.compare;
    if (on == c.on() || (on && !c.reference)) return;
    std::vector<midi::Bytes> messages;
    if (on) {
        // The snapshot must be taken before show overwrites the image, or the edits would be lost.
        c.edits = params::program_snapshot(app.image, *app.params);
        messages = switch_messages(*app.params, *c.edits, *c.reference);
        show(app, *c.reference);
        app.set_status(StatusKind::plain, comparing_text);
    } else {
        messages = switch_messages(*app.params, *c.reference, *c.edits);
        show(app, *c.edits);
        c.edits.reset();
        // An empty list means the edits equal the reference, so the edited flag is left alone.
        if (!messages.empty()) app.edited = true;
        app.set_status(StatusKind::plain, compare_off_text);
    }
    if (!messages.empty() && app.connected) c.outbox.push_back(midi::Send{std::move(messages), compare_pause_ms});
}

void compare_frame(EditorApp& app) {
    auto& outbox = app.compare.outbox;
    if (outbox.empty() || !app.pending_edits.pending().empty()) return;
    if (app.connected)
        for (auto& send : outbox) app.post(std::move(send));
    // Without a connection the waiting switches are dropped, not kept for a later one.
    outbox.clear();
}

void compare_sent(EditorApp& app) { app.compare.own_readback = true; }

void compare_read_done(EditorApp& app) {
    CompareState& c = app.compare;
    // The mark holds for one read and is cleared on every path. While not comparing, it keeps the
    // reference from being replaced by the user's own edits.
    const bool own = std::exchange(c.own_readback, false);
    auto read = params::program_snapshot(app.image, *app.params);
    if (c.on()) {
        if (c.reference && read == *c.reference) {
            app.set_status(StatusKind::plain, comparing_text);
            return;
        }
        // The unit holds another program: the edits belonged to the one before.
        c.edits.reset();
        c.outbox.clear();
        c.reference = std::move(read);
    } else if (!own || !c.reference) {
        c.reference = std::move(read);
    }
}

void another_sound(EditorApp& app, AnotherSound how) {
    app.history.clear();
    CompareState& c = app.compare;
    c.edits.reset();
    c.outbox.clear();
    c.own_readback = false;
    c.reference.reset();
    // The image must already hold the loaded sound when this is called.
    if (how == AnotherSound::loaded) c.reference = params::program_snapshot(app.image, *app.params);
}

}  // namespace app
