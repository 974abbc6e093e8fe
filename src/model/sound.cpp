#include "model/sound.hpp"

#include <algorithm>
#include <cstdio>

#include "params/programs.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace model {

using params::bank_info;
using params::BankInfo;
using params::program_label;
using params::setup_select_offset;
using params::setup_to_program;

using util::join;

std::vector<midi::Bytes> switch_messages(const params::ParamMap& map, const params::ProgramImage& from,
                                         const params::ProgramImage& to, const Known* to_known) {
    std::vector<midi::Bytes> out;
    for (const auto& area : map.areas) {
        if (!params::is_program_area(area)) continue;
        const auto* a = from.get(area.id);
        const auto* b = to.get(area.id);
        if (!a || !b || a->size() != b->size()) continue;
        const std::vector<uint8_t>* known = nullptr;
        if (to_known) {
            auto it = to_known->find(area.id);
            if (it == to_known->end()) continue;  // nothing of it is known
            known = &it->second;
        }
        auto is_known = [&](size_t p) { return !known || (p < known->size() && (*known)[p]); };
        const size_t n = b->size();
        for (size_t p = 0; p < n;) {
            if (!is_known(p)) {
                ++p;
                continue;
            }
            size_t end = p;  // the run of known bytes [p, end)
            while (end < n && is_known(end)) ++end;
            std::optional<size_t> first, last;
            for (size_t q = p; q < end; ++q)
                if ((*a)[q] != (*b)[q]) {
                    if (!first) first = q;
                    last = q;
                }
            if (first)
                out.push_back(params::data_set(area.address.linear() + uint32_t(*first),
                                               std::vector<uint8_t>(b->begin() + std::ptrdiff_t(*first),
                                                                    b->begin() + std::ptrdiff_t(*last + 1))));
            p = end;
        }
    }
    return out;
}

Sound::Sound(std::shared_ptr<const params::ParamMap> map, Post post, Now now)
    : map_(std::move(map)), post_(std::move(post)), now_(std::move(now)), batcher_(now_()) {}

uint64_t Sound::generation(std::string_view area_id) const {
    auto it = generations_.find(std::string(area_id));
    return it == generations_.end() ? 0 : it->second;
}

void Sound::bump(std::string_view area_id) { ++generations_[std::string(area_id)]; }

void Sound::learn(const std::string& area_id, size_t offset, size_t length) {
    auto& known = known_[area_id];
    known.resize(params::area_by_id(*map_, area_id).size, 0);
    for (size_t p = offset; p < offset + length && p < known.size(); ++p) known[p] = 1;
}

namespace {
bool all_known(const Known& mask, std::string_view area_id, size_t offset, size_t length) {
    auto it = mask.find(std::string(area_id));
    if (it == mask.end() || offset + length > it->second.size()) return false;
    for (size_t p = offset; p < offset + length; ++p)
        if (!it->second[p]) return false;
    return true;
}

// Whether any byte of the area is known (an area that never came has none).
bool any_known(const Known& mask, std::string_view area_id) {
    auto it = mask.find(std::string(area_id));
    return it != mask.end() && std::ranges::any_of(it->second, [](uint8_t k) { return k != 0; });
}
}  // namespace

bool Sound::known(std::string_view area_id, size_t offset, size_t length) const {
    return all_known(known_, area_id, offset, length);
}

std::optional<int32_t> Sound::value(std::string_view area_id, const params::Param& param) const {
    const size_t length = param.nib > 0 ? param.nib : 1;
    if (!known(area_id, size_t(param.o), length)) return std::nullopt;
    auto v = params::read_value(image_, area_id, param);
    if (!v || *v < param.lo || *v > param.hi) return std::nullopt;
    return v;
}

void Sound::set_status(StatusKind kind, std::string text) {
    status_.kind = kind;
    status_.text = std::move(text);
}

void Sound::hold_writes(std::string why) {
    send_waiting();
    readback_.reset();
    held_ = std::move(why);
}

void Sound::release_writes() { held_.clear(); }

bool Sound::refused() {
    if (held_.empty()) return false;
    set_status(StatusKind::error, held_);
    return true;
}

// ---- edits ------------------------------------------------------------------

void Sound::mark(uint32_t address, size_t length, uint64_t write) {
    const params::Area* area = params::area_at(*map_, address);
    if (!area) return;
    auto& marks = marks_[area->id];
    marks.resize(area->size, 0);
    const size_t from = address - area->address.linear();
    for (size_t p = from; p < from + length && p < marks.size(); ++p) marks[p] = write;
}

void Sound::forget_expected(std::string_view area_id, size_t offset, size_t length) {
    if (!verify_) return;
    auto it = verify_->expected.find(std::string(area_id));
    if (it == verify_->expected.end()) return;
    for (size_t p = offset; p < offset + length && p < it->second.size(); ++p) it->second[p] = -1;
}

bool Sound::write_edit(std::string_view area_id, size_t offset, const std::vector<uint8_t>& bytes,
                       std::string_view name, bool replace) {
    auto* area = image_.get(area_id);
    // While comparing or auditioning the image shows another sound: it is not edited.
    if (!area || frozen()) return false;
    // An area held only in part (nothing came for its end) still sends the
    // value; the image keeps what fits.
    if (offset + bytes.size() <= area->size()) {
        HistoryChange change{std::string(area_id), offset,
                             std::vector<uint8_t>(area->begin() + std::ptrdiff_t(offset),
                                                  area->begin() + std::ptrdiff_t(offset + bytes.size())),
                             bytes};
        history_.record(std::move(change), std::string(name) + " (" + params::area_by_id(*map_, area_id).label + ")",
                        std::string(area_id) + ":" + std::to_string(offset), now_());
    }
    queue(area_id, offset, bytes, replace);
    return true;
}

void Sound::queue(std::string_view area_id, size_t offset, const std::vector<uint8_t>& bytes, bool replace) {
    auto& area = *image_.get(area_id);
    for (size_t i = 0; i < bytes.size() && offset + i < area.size(); ++i) area[offset + i] = bytes[i];
    learn(std::string(area_id), offset, bytes.size());
    const uint32_t address = params::area_by_id(*map_, area_id).address.linear() + uint32_t(offset);
    // Without a unit an edit is the work's alone: it is never queued, so it
    // cannot reach a unit met later unless the user sends the work.
    if (!connected_) {
        mark(address, bytes.size(), 0);
    } else {
        if (replace)
            batcher_.set(address, bytes);
        else
            batcher_.append(address, bytes);
        mark(address, bytes.size(), unsent);
    }
    forget_expected(area_id, offset, bytes.size());
    edited_ = true;
}

bool Sound::set_param(std::string_view area_id, const params::Param& param, int32_t value) {
    const auto* area = image_.get(area_id);
    if (!area || frozen() || refused()) return false;
    // Worked out on a copy: the edit path writes and records.
    params::ProgramImage scratch;
    scratch.areas.emplace(std::string(area_id), *area);
    auto bytes = params::write_value(scratch, area_id, param, value);
    if (!bytes) return false;
    return write_edit(area_id, size_t(param.o), *bytes, param.n, true);
}

bool Sound::set_name(std::string_view area_id, const std::string& name) {
    const auto* area = image_.get(area_id);
    if (!area || frozen() || name == params::area_name(image_, *map_, area_id) || refused()) return false;
    params::ProgramImage scratch;
    scratch.areas.emplace(std::string(area_id), *area);
    auto written = params::write_area_name(scratch, *map_, area_id, name);
    if (!written) return false;
    return write_edit(area_id, written->first, written->second, "Name", false);
}

void Sound::put(std::string_view area_id, size_t offset, const std::vector<uint8_t>& bytes) {
    const auto* area = image_.get(area_id);
    if (!area || offset + bytes.size() > area->size()) return;
    queue(area_id, offset, bytes, true);
    bump(area_id);
}

bool Sound::undo() {
    if (frozen() || refused()) return false;
    const HistoryStep* step = history_.undo();
    if (!step) return false;
    for (auto c = step->changes.rbegin(); c != step->changes.rend(); ++c) put(c->area_id, c->offset, c->before);
    if (step->origin) set_origin(step->origin->before);
    stepped();
    return true;
}

bool Sound::redo() {
    if (frozen() || refused()) return false;
    const HistoryStep* step = history_.redo();
    if (!step) return false;
    for (const auto& c : step->changes) put(c.area_id, c.offset, c.after);
    if (step->origin) set_origin(step->origin->after);
    stepped();
    return true;
}

void Sound::stepped() {
    // A step is whole once taken: the flush that carries it is followed by
    // the check of the areas it wrote (a big step's Sent arms nothing more).
    if (connected_ && !batcher_.pending().empty()) step_waits_ = true;
}

std::string Sound::origin() const {
    if (origin_.text.empty() || setup_to_program(image_) != origin_.slot) return {};
    return origin_.text;
}

void Sound::set_origin(std::string text) { origin_ = {std::move(text), setup_to_program(image_)}; }

void Sound::set_compare(bool on) {
    if (on == comparing() || (on && (!compare_reference_ || audition_)) || refused()) return;
    std::vector<midi::Bytes> messages;
    const params::ProgramImage* shown = nullptr;
    if (on) {
        compare_edits_ = params::program_snapshot(image_, *map_);
        compare_edits_known_ = known_;
        messages = switch_messages(*map_, *compare_edits_, *compare_reference_, &compare_reference_known_);
        shown = &*compare_reference_;
        set_status(StatusKind::plain, comparing_text);
    } else {
        messages = switch_messages(*map_, *compare_reference_, *compare_edits_, &compare_edits_known_);
        shown = &*compare_edits_;
        set_status(StatusKind::plain, compare_off_text);
    }
    const Known& shown_known = on ? compare_reference_known_ : compare_edits_known_;
    for (const auto& [id, bytes] : shown->areas) {
        // What the shown sound does not know is unknown on the page too.
        auto known = shown_known.find(id);
        auto& mine = known_[id];
        const auto theirs = known == shown_known.end() ? std::vector<uint8_t>(bytes.size(), 0) : known->second;
        const bool same_known = mine == theirs;
        mine = theirs;
        auto* area = image_.get(id);
        if (area && *area == bytes && same_known) continue;
        image_.areas[id] = bytes;
        bump(id);
    }
    if (!on) compare_edits_.reset();
    if (messages.empty() || !connected_) return;
    for (const auto& m : messages) {
        auto set = params::parse_data_set(m);
        if (!set) continue;
        mark(set->address, set->data.size(), unsent);
        if (const params::Area* area = params::area_at(*map_, set->address))
            forget_expected(area->id, set->address - area->address.linear(), set->data.size());
    }
    ++switches_;
    compare_outbox_.push_back(std::move(messages));
}

params::ProgramImage Sound::edited_sound() const {
    params::ProgramImage sound = params::program_snapshot(image_, *map_);
    const params::ProgramImage* aside = compare_edits_ ? &*compare_edits_ : audition_ ? &audition_->aside : nullptr;
    if (aside)
        for (const auto& [id, bytes] : aside->areas) sound.areas[id] = bytes;
    return sound;
}

const Known& Sound::sound_known() const {
    return comparing() ? compare_edits_known_ : audition_ ? audition_->aside_known : known_;
}

std::vector<std::string> Sound::unknown_areas() const {
    const params::ProgramImage sound = edited_sound();
    const Known& mask = sound_known();
    std::vector<std::string> labels;
    for (const auto& area : map_->areas)
        if (params::is_program_area(area) && (!sound.get(area.id) || !all_known(mask, area.id, 0, area.size)))
            labels.push_back(area.label);
    return labels;
}

// ---- auditioning ------------------------------------------------------------

const std::string& Sound::audition_label() const {
    static const std::string none;
    return audition_ ? audition_->label : none;
}

std::optional<params::ProgramImage> Sound::begin_audition(const params::ProgramImage& program, std::string label,
                                                          const Known* known) {
    if (refused()) return std::nullopt;
    if (meeting_unit()) {
        set_status(StatusKind::plain, "First choose: send your sound to the JD-Xi, or take the JD-Xi's.");
        return std::nullopt;
    }
    params::ProgramImage to;
    for (const auto& area : map_->areas)
        if (const auto* bytes = program.get(area.id);
            bytes && params::is_program_area(area) && bytes->size() == area.size)
            to.areas.emplace(area.id, *bytes);
    // A sound known only in part (a variation of one read in part) brings
    // only its known areas.
    if (known) std::erase_if(to.areas, [&](const auto& entry) { return !known->count(entry.first); });
    if (to.areas.empty()) return std::nullopt;
    if (comparing()) set_compare(false);
    if (!audition_) {
        audition_.emplace();
        audition_->aside = params::program_snapshot(image_, *map_);
        audition_->aside_known = known_;
        audition_->aside_edited = edited_;
        audition_->reselect = select_pending();
    }
    audition_->label = std::move(label);
    audition_->held.reset();
    audition_->program = to;
    return to;
}

bool Sound::audition(const params::ProgramImage& program, std::string label, const Known* known_of) {
    // A copy: the mask may be the sound's own, which the switch changes.
    const std::optional<Known> mask = known_of ? std::optional(*known_of) : std::nullopt;
    const Known* known = mask ? &*mask : nullptr;
    const auto to = begin_audition(program, label, known);
    if (!to) return false;
    switch_to(*to, known, "Auditioning " + label + ": verified, the JD-Xi holds it.");
    if (!connected_) set_status(StatusKind::plain, "Auditioning " + label + " (the JD-Xi is not connected).");
    return true;
}

void Sound::end_audition() {
    if (!audition_ || refused()) return;
    flush_preview(true);
    Audition was = std::move(*audition_);
    audition_.reset();
    if (was.reselect) {
        // What waited aside is the program before a select: the unit's own
        // program is selected again (and read).
        edited_ = false;
        select();
        return;
    }
    // Areas the audition brought that the sound never had (or had without a
    // byte of it known, left by an audition before): what the unit holds
    // there is the audition's, and it is unknown again to the sound.
    std::vector<std::string> never_read;
    for (const auto& area : map_->areas) {
        if (!params::is_program_area(area) || !image_.get(area.id)) continue;
        if (was.aside.get(area.id) && any_known(was.aside_known, area.id)) continue;
        was.aside.areas.erase(area.id);
        known_[area.id].assign(area.size, 0);
        forgotten_.insert(area.id);
        bump(area.id);
        never_read.push_back(area.label);
    }
    std::string verified = "Back to your sound: verified, the JD-Xi holds it.";
    if (!never_read.empty())
        verified = "Back to your sound: verified, but " + join(never_read, ", ") +
                   " was never read and stays as auditioned on the JD-Xi.";
    switch_to(was.aside, &was.aside_known, verified);
    edited_ = was.aside_edited;
    if (!connected_) set_status(StatusKind::plain, "Back to your sound.");
}

void Sound::keep_audition() {
    if (!audition_ || refused()) return;
    flush_preview(true);
    kept_verified_text();
    const std::string label = audition_->label;
    const std::optional<bool> held = audition_->held;
    const params::ProgramImage asked = std::move(audition_->program);
    another_sound(true);
    for (const auto& [id, bytes] : asked.areas) compare_reference_->areas[id] = bytes;
    edited_ = false;
    kept_status(label, held);
}

void Sound::kept_status(const std::string& label, std::optional<bool> held) {
    if (verify_) return;  // the check on its way says what the unit holds
    if (!connected_)
        set_status(StatusKind::plain, "Kept " + label + " (the JD-Xi is not connected).");
    else if (!held)
        set_status(StatusKind::plain, "Kept " + label + ".");
    else if (*held)
        set_status(StatusKind::success, "Now playing " + label + ".");
    else
        set_status(StatusKind::error,
                   "Kept " + label + ", but the JD-Xi did not take all of it (Read shows what it holds).");
}

params::ProgramImage Sound::unit_as_known(const params::ProgramImage& areas_of) const {
    params::ProgramImage unit = params::program_snapshot(image_, *map_);
    // While a select is on its way the unit will hold a program the copy has
    // not read yet: nothing of it is known.
    const bool selecting = select_pending();
    for (const auto& [id, bytes] : areas_of.areas) {
        auto& held = unit.areas.try_emplace(id, bytes.size(), uint8_t(0x80)).first->second;
        const auto known = known_.find(id);
        for (size_t p = 0; p < held.size(); ++p)
            if (selecting || known == known_.end() || p >= known->second.size() || !known->second[p]) held[p] = 0x80;
    }
    return unit;
}

bool Sound::preview(const params::ProgramImage& program, std::string label, const Known* known_of) {
    const std::optional<Known> mask_copy = known_of ? std::optional(*known_of) : std::nullopt;
    const Known* known = mask_copy ? &*mask_copy : nullptr;
    auto target = begin_audition(program, std::move(label), known);
    if (!target) return false;
    params::ProgramImage& to = *target;
    if (!preview_sent_) {
        send_waiting();
        preview_sent_ = unit_as_known(to);
        preview_known_ = known ? *known : Known{};
    }
    for (auto& [id, bytes] : to.areas) {
        forgotten_.erase(id);
        std::vector<uint8_t> mask(bytes.size(), 1);
        if (known) {
            mask = known->at(id);
            mask.resize(bytes.size(), 0);
        }
        known_[id] = mask;
        auto* area = image_.get(id);
        if (area && *area == bytes) continue;
        // The bytes that move are newer here than any reply on its way, from
        // this moment (not only once they leave), and no longer what the
        // check on its way expects.
        const uint32_t start = params::area_by_id(*map_, id).address.linear();
        for (size_t p = 0; p < bytes.size(); ++p)
            if (!area || p >= area->size() || (*area)[p] != bytes[p]) {
                mark(start + uint32_t(p), 1, unsent);
                forget_expected(id, p, 1);
            }
        image_.areas[id] = std::move(bytes);
        bump(id);
        preview_waiting_ = true;
    }
    flush_preview(false);
    return true;
}

void Sound::flush_preview(bool now_anyway) {
    if (!preview_sent_ || (!now_anyway && now_() - preview_flushed_ < midi::EditBatcher::interval)) return;
    preview_waiting_ = false;
    params::ProgramImage target = params::program_snapshot(image_, *map_);
    std::vector<midi::Bytes> messages =
        switch_messages(*map_, *preview_sent_, target, preview_known_.empty() ? nullptr : &preview_known_);
    if (!messages.empty() && connected_) {
        preview_flushed_ = now_();
        for (auto& [id, bytes] : target.areas)
            if (preview_sent_->areas.count(id)) preview_sent_->areas[id] = bytes;
        ++switches_;
        const std::set<std::string> areas = areas_of(messages);
        const uint64_t write = post_writes(std::move(messages), 0);
        // The check of what moved follows once the sound stops moving.
        arm_readback(readback_after_sent, write, areas);
    }
    // Bytes that moved and came back before leaving (or never left) are as
    // the unit has them again: replies may bring them.
    if (batcher_.pending().empty() && compare_outbox_.empty())
        for (auto& [id, marks] : marks_)
            for (auto& m : marks)
                if (m == unsent) m = 0;
    if (now_anyway) {
        preview_sent_.reset();
        preview_known_.clear();
    }
}

void Sound::keep_audition_as_edit(const std::string& label, bool unsaved, std::string origin) {
    if (!audition_ || refused()) return;
    if (audition_->reselect) {
        // The sound before is the program before a select: no step leads back to it.
        keep_audition();
        if (unsaved) edited_ = true;
        if (!origin.empty()) set_origin(std::move(origin));
        return;
    }
    flush_preview(true);
    kept_verified_text();
    const std::string playing = audition_->label;
    const std::optional<bool> held = audition_->held;
    HistoryStep step{label, {}, std::nullopt};
    for (const auto& area : map_->areas) {
        const auto* before = audition_->aside.get(area.id);
        const auto* after = image_.get(area.id);
        if (!before || !after || before->size() != after->size()) continue;
        // Only bytes the sound before knew: an undo never sends what was never read.
        auto step_byte = [&](size_t p) {
            return (*before)[p] != (*after)[p] && all_known(audition_->aside_known, area.id, p, 1);
        };
        for (size_t p = 0; p < before->size();) {
            if (!step_byte(p)) {
                ++p;
                continue;
            }
            size_t end = p;
            while (end < before->size() && step_byte(end)) ++end;
            step.changes.push_back({area.id, p,
                                    std::vector<uint8_t>(before->begin() + std::ptrdiff_t(p),
                                                         before->begin() + std::ptrdiff_t(end)),
                                    std::vector<uint8_t>(after->begin() + std::ptrdiff_t(p),
                                                         after->begin() + std::ptrdiff_t(end))});
            p = end;
        }
    }
    audition_.reset();
    if (unsaved && !step.changes.empty()) edited_ = true;
    if (!unsaved) {
        edited_ = false;
        kept_status(playing, held);
    }
    if (!origin.empty()) {
        step.origin = OriginChange{this->origin(), origin};
        set_origin(std::move(origin));
    }
    history_.record_step(std::move(step));
}

void Sound::kept_verified_text() {
    // The check still on its way no longer speaks of an audition.
    if (verify_ && !verify_->verified.empty()) verify_->verified = "Verified: the JD-Xi holds your sound.";
}

void Sound::switch_to(const params::ProgramImage& to, const Known* to_known, std::string verified) {
    send_waiting();
    // What the unit holds, as far as the copy knows: a byte that never came
    // (or an area never read) holds a value no byte can have, so it is sent.
    std::vector<midi::Bytes> messages = switch_messages(*map_, unit_as_known(to), to, to_known);

    Expected expected;
    for (const auto& [id, bytes] : to.areas) {
        std::vector<uint8_t> known(bytes.size(), 1);
        if (to_known) {
            const auto it = to_known->find(id);
            known = it == to_known->end() ? std::vector<uint8_t>(bytes.size(), 0) : it->second;
            known.resize(bytes.size(), 0);
        }
        forgotten_.erase(id);
        auto& exp = expected[id];
        exp.assign(bytes.size(), -1);
        for (size_t p = 0; p < bytes.size(); ++p)
            if (known[p]) exp[p] = bytes[p];
        auto& mine = known_[id];
        const auto* area = image_.get(id);
        if (area && *area == bytes && mine == known) continue;
        mine = std::move(known);
        image_.areas[id] = bytes;
        bump(id);
    }
    ++switches_;
    if (!connected_) return;
    if (messages.empty()) {
        // The copy holds it already; whether the unit does too is known once
        // what was sent before has been checked.
        if (!verify_ && reads_.empty() && !readback_ && checked_at_once_.empty()) {
            if (audition_) audition_->held = true;
            set_status(StatusKind::success, std::move(verified));
            return;
        }
        std::set<std::string> areas;
        for (const auto& [id, bytes] : expected) areas.insert(id);
        verify_ = Verify{last_write_, 0, std::move(expected), "", std::move(verified)};
        set_status(StatusKind::plain, "Checking what the JD-Xi holds…");
        check_switch(last_write_, std::move(areas));
        return;
    }
    const size_t count = messages.size();
    // What was not sent is as the copy knew the unit to hold it: the check
    // reads back what was sent.
    std::set<std::string> sent = areas_of(messages);
    std::erase_if(expected, [&](const auto& entry) { return !sent.count(entry.first); });
    // Back to back, as edits leave: switching must be instant while the
    // musician plays; the check right behind it reads the areas it wrote.
    const uint64_t write = post_writes(std::move(messages), 0);
    checked_at_once_.insert(write);
    verify_ = Verify{write, 0, std::move(expected), "", std::move(verified)};
    set_status(StatusKind::plain, "Sending " + std::to_string(count) + (count == 1 ? " block…" : " blocks…"));
    check_switch(write, std::move(sent));
}

void Sound::check_switch(uint64_t write, std::set<std::string> areas) {
    // While a select is on its way, the read after it checks this too (and
    // brings the selected program whole).
    if (select_write_ != 0)
        arm_readback(readback_after_sent, write);
    else
        post_read(ReadWhy::check, write, std::move(areas));
}

// ---- transfers --------------------------------------------------------------

uint64_t Sound::post_writes(std::vector<midi::Bytes> messages, uint64_t pause_ms) {
    const uint64_t write = ++last_write_;
    for (const auto& m : messages)
        if (auto set = params::parse_data_set(m)) mark(set->address, set->data.size(), write);
    post_(midi::Send{std::move(messages), pause_ms, write});
    return write;
}

std::set<std::string> Sound::areas_of(const std::vector<midi::Bytes>& messages) const {
    std::set<std::string> areas;
    for (const auto& m : messages)
        if (auto set = params::parse_data_set(m))
            if (const params::Area* area = params::area_at(*map_, set->address)) areas.insert(area->id);
    return areas;
}

uint64_t Sound::post_switch(std::vector<midi::Bytes> messages, uint64_t pause_ms) {
    std::set<std::string> areas = areas_of(messages);
    const uint64_t write = post_writes(std::move(messages), pause_ms);
    checked_at_once_.insert(write);
    check_switch(write, std::move(areas));
    return write;
}

void Sound::post_read(ReadWhy why, uint64_t after_write, std::set<std::string> areas) {
    if (why == ReadWhy::user && reading()) return;
    // While a select is on its way the copy no longer knows what the unit
    // holds anywhere: a check reads everything.
    if (why != ReadWhy::check || select_write_ != 0) areas.clear();
    auto covers = [&](const std::set<std::string>& read) {
        return read.empty() || (!areas.empty() && std::includes(read.begin(), read.end(), areas.begin(), areas.end()));
    };
    // A read of those areas that starts after that write is on its way already.
    const auto covering = std::find_if(reads_.begin(), reads_.end(), [&](const PendingRead& r) {
        return r.writes_before >= after_write && covers(r.areas);
    });
    if (why == ReadWhy::check && covering != reads_.end()) {
        if (verify_ && verify_->read == 0 && verify_->write <= covering->writes_before &&
            std::all_of(verify_->expected.begin(), verify_->expected.end(), [&](const auto& entry) {
                return covering->areas.empty() || covering->areas.count(entry.first);
            }))
            verify_->read = covering->id;
        return;
    }
    const uint64_t id = ++last_read_;
    // A file's check waits for a read of every area it carried.
    if (verify_ && verify_->read == 0 && last_write_ >= verify_->write &&
        std::all_of(verify_->expected.begin(), verify_->expected.end(), [&](const auto& entry) {
            return areas.empty() || areas.count(entry.first);
        }))
        verify_->read = id;
    std::vector<midi::ReadRequest> requests;
    for (const auto& area : map_->areas)
        if (areas.empty() || areas.count(area.id)) requests.push_back(midi::request_for(area));
    // A check of some areas is quick: the worker shows no progress for it,
    // and a later one takes its place while it waits.
    const bool quick = !areas.empty();
    reads_.push_back({id, last_write_, switches_, why == ReadWhy::check && select_write_ == 0,
                      why != ReadWhy::check, why == ReadWhy::connected, why == ReadWhy::user, std::move(areas)});
    post_(midi::Read{std::move(requests), id, quick});
}

void Sound::connect() { post_(midi::Connect{}); }

void Sound::read() {
    if (!refused()) post_read(ReadWhy::user);
}

void Sound::choose(unsigned bank, unsigned program) {
    bank_ = bank % 8;
    program_ = program % 64;
    // The user's choice stands until it is selected, or until the unit
    // reports another program than it was known to hold when the choice was
    // made.
    unit_at_choice_ = setup_to_program(image_);
    choice_waits_ = true;
}

void Sound::select() {
    if (refused()) return;
    choice_waits_ = false;
    const BankInfo& b = bank_info(bank_);
    const midi::Bytes message = midi::program_select_message(b.select_lsb, b.program_offset, uint8_t(program_));
    // The unit's Setup area holds the choice from now on.
    if (auto* setup = image_.get("setup"); setup && setup->size() >= setup_select_offset + 3) {
        auto set = params::parse_data_set(message);
        std::copy(set->data.begin(), set->data.end(), setup->begin() + std::ptrdiff_t(setup_select_offset));
        bump("setup");
    }
    // What the user did to the program before goes to that program.
    send_waiting();
    select_write_ = post_writes({message}, 0);
    ++switches_;
    arm_readback(readback_after_select, select_write_, {}, true);
    set_status(StatusKind::plain, "Selecting " + program_label(bank_, program_) + "…");
    // A check on its way was of the sound before: it no longer says anything.
    verify_.reset();
    another_sound(false);
    edited_ = false;
}

void Sound::step(int delta) {
    if (refused()) return;
    int index = int(bank_) * 64 + int(program_) + delta;
    index = (index % 512 + 512) % 512;
    choose(unsigned(index / 64), unsigned(index % 64));
    if (connected_) select();
}

void Sound::load(const std::filesystem::path& path, std::string verified) {
    if (refused()) return;
    send_waiting();
    params::ProgramImage scratch = image_;
    params::SyxLoad result = params::load_syx(scratch, *map_, path, connected_.has_value());
    if (!result.merged) {
        set_status(result.status.kind, result.status.text);
        return;
    }
    for (const auto& [id, bytes] : scratch.areas) {
        const auto* was = image_.get(id);
        if (!was || *was != bytes) bump(id);
    }
    image_ = std::move(scratch);
    another_sound(true);
    edited_ = false;
    ++switches_;
    // What the unit must hold once the file is in: the bytes it carried (all
    // inside program areas).
    Expected expected;
    for (const auto& set : result.sets) {
        const params::Area& area = *params::area_at(*map_, set.address);
        const size_t from = set.address - area.address.linear();
        learn(area.id, from, set.data.size());
        forgotten_.erase(area.id);
        auto& bytes = expected[area.id];
        bytes.resize(area.size, -1);
        for (size_t i = 0; i < set.data.size() && from + i < bytes.size(); ++i) bytes[from + i] = set.data[i];
    }
    keep_copy(image_, known_, "loaded from " + util::path_utf8(path), false);
    if (result.send.empty()) {
        set_status(result.status.kind, result.status.text);
        return;
    }
    const size_t count = result.send.size();
    const uint64_t write = post_writes(std::move(result.send), load_pause_ms);
    std::string about_file = result.left_out;
    if (!result.lacking.empty()) about_file += (about_file.empty() ? "" : " ") + result.lacking;
    verify_ = Verify{write, 0, std::move(expected), std::move(about_file), std::move(verified)};
    // A small load is checked at once (the worker runs the read after the send).
    if (count < checked_after_settle_from) post_read(ReadWhy::check, write);
}

void Sound::save(const std::filesystem::path& path) {
    // A block only part of which ever came is left out, not filled with zeros.
    params::ProgramImage sound = edited_sound();
    const Known& mask = sound_known();
    std::vector<std::string> partial;
    for (const auto& area : map_->areas) {
        auto it = sound.areas.find(area.id);
        if (it == sound.areas.end() || all_known(mask, area.id, 0, area.size)) continue;
        partial.push_back(area.label);
        sound.areas.erase(it);
    }
    params::Status result = params::save_syx(sound, *map_, path);
    if (result.kind == StatusKind::success && !partial.empty())
        result = {StatusKind::error,
                  result.text + ", but without " + join(partial, ", ") + ": not all of it was read."};
    else if (result.kind == StatusKind::success)
        mark_stored();
    if (result.kind == StatusKind::success) keep_copy(sound, mask, "saved to " + util::path_utf8(path), false);
    set_status(result.kind, result.text);
}

void Sound::mark_stored() {
    edited_ = false;
    if (audition_) audition_->aside_edited = false;
}

bool Sound::keep_copy(const params::ProgramImage& sound, const Known& known, std::string source, bool from_unit) {
    params::ProgramImage program;
    for (const auto& area : map_->areas) {
        if (!params::is_program_area(area)) continue;
        const auto* bytes = sound.get(area.id);
        if (!bytes || bytes->size() != area.size || !all_known(known, area.id, 0, area.size)) return false;
        program.areas.emplace(area.id, *bytes);
    }
    copies_.push_back({std::move(program), std::move(source), from_unit});
    return true;
}

void Sound::send_waiting() {
    flush(true);
    flush_preview(true);
    if (connected_)
        for (auto& messages : compare_outbox_) post_switch(std::move(messages), compare_pause_ms);
    compare_outbox_.clear();
}

void Sound::another_sound(bool loaded) {
    history_.clear();
    origin_ = {};
    audition_.reset();
    preview_sent_.reset();
    preview_waiting_ = false;
    compare_edits_.reset();
    compare_reference_.reset();
    if (loaded) {
        compare_reference_ = params::program_snapshot(image_, *map_);
        compare_reference_known_ = known_;
    }
}

uint64_t Sound::flush(bool now_anyway) {
    // Edits are queued only while connected (losing the unit drops the queue).
    auto send = batcher_.flush(now_(), connected_.has_value(), now_anyway);
    if (!send) return 0;
    if (!std::exchange(step_waits_, false)) return post_writes(std::move(send->messages), 0);
    return post_switch(std::move(send->messages), 0);
}

void Sound::arm_readback(std::chrono::milliseconds after, uint64_t write, const std::set<std::string>& areas,
                         bool for_select) {
    if (!readback_) {
        readback_whole_ = false;
        readback_areas_.clear();
        readback_select_only_ = true;
    }
    readback_select_only_ = readback_select_only_ && for_select;
    // One slot: the later time wins, and the read it posts checks the newest
    // write either asked for (a late Sent of an older send does not take the
    // check of a program select made since), and what each asked for.
    readback_ = {now_() + after, std::max(write, readback_ ? readback_->second : 0)};
    if (areas.empty())
        readback_whole_ = true;
    else
        readback_areas_.insert(areas.begin(), areas.end());
}

void Sound::tick() {
    if (readback_ && !held_.empty()) readback_.reset();
    if (readback_ && now_() >= readback_->first) {
        const uint64_t write = readback_->second;
        readback_.reset();
        // The read after a select brings the selected program whole.
        const bool selected = select_write_ != 0 && write >= select_write_;
        post_read(selected ? ReadWhy::selected : ReadWhy::check, write,
                  selected || readback_whole_ ? std::set<std::string>{} : std::move(readback_areas_));
    }
    flush();
    flush_preview(false);
    // Compare switches leave once the edits before them have.
    if (!compare_outbox_.empty() && batcher_.pending().empty()) send_waiting();
}

// ---- the worker's events ----------------------------------------------------

void Sound::lost_connection() {
    connected_.reset();
    // Edits still waiting never reach the unit: the unit's bytes are unknown to them.
    (void)batcher_.flush(now_(), false, true);
    reads_.clear();
    readback_.reset();
    checked_at_once_.clear();
    step_waits_ = false;
    verify_.reset();
    compare_outbox_.clear();
    for (auto& [id, marks] : marks_)
        for (auto& m : marks)
            if (m == unsent) m = 0;
}

void Sound::handle(const midi::MidiEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, midi::Connected>) {
                connected_ = e.name;
                link_ = Link::connected;
                port_ = e.name;
                reads_.clear();
                set_status(StatusKind::success, "Connected to " + e.name + ". Reading…");
                meet_unit();
                post_read(ReadWhy::connected);
            } else if constexpr (std::is_same_v<E, midi::NotFound>) {
                lost_connection();
                link_ = Link::not_found;
                set_status(StatusKind::error, "No JD-Xi found. Is it on and connected over USB?");
            } else if constexpr (std::is_same_v<E, midi::Progress>) {
                set_status(StatusKind::plain, e.text);
            } else if constexpr (std::is_same_v<E, midi::Data>) {
                if (link_ == Link::silent) link_ = Link::connected;
                on_data(e);
            } else if constexpr (std::is_same_v<E, midi::Sent>) {
                // Smaller sends were checked by a read right behind them, or
                // are edits the unit simply takes; a switch's check follows it.
                const bool checked = checked_at_once_.erase(e.write) != 0;
                if (e.count >= checked_after_settle_from) {
                    set_status(StatusKind::plain, "Sent " + std::to_string(e.count) + " blocks. Reading back to check…");
                    if (!checked) arm_readback(readback_after_sent, e.write);
                }
            } else if constexpr (std::is_same_v<E, midi::Error>) {
                // The unit went away: offer Connect again.
                if (e.text == midi::not_connected_text) {
                    lost_connection();
                    link_ = Link::lost;
                } else if (e.text == midi::no_midi_text) {
                    link_ = Link::no_midi;
                }
                set_status(StatusKind::error, e.text);
            } else if constexpr (std::is_same_v<E, midi::ReadDone>) {
                on_read_done(e);
            } else if constexpr (std::is_same_v<E, midi::Disconnected>) {
                // Connect is offered again; the worker also rejoins by itself.
                lost_connection();
                link_ = e.text == midi::server_stopped_text ? Link::no_midi : Link::lost;
                set_status(StatusKind::error, e.text);
            }
        },
        event);
}

void Sound::meet_unit() {
    if (!edited_ || audition_ || comparing()) {
        // An audition or Compare of before: the unit's memory is read again
        // into what shows; the sound that waits aside stays the work.
        if (audition_) audition_->held.reset();
        return;
    }
    // The work first goes where nothing can replace it.
    const bool kept = keep_copy(edited_sound(), known_, "unsaved edits", false);
    audition_.emplace();
    audition_->label = "the JD-Xi's sound";
    audition_->aside = params::program_snapshot(image_, *map_);
    audition_->aside_known = known_;
    audition_->aside_edited = true;
    audition_->meeting = true;
    audition_->kept_copy = kept;
    ++switches_;
}

void Sound::met_unit() {
    if (!audition_ || !audition_->meeting) return;
    // The unit holds the work wherever the work is known: nothing to choose.
    for (const auto& [id, bytes] : audition_->aside.areas) {
        const auto* held = image_.get(id);
        if (!held || held->size() != bytes.size()) return;
        for (size_t p = 0; p < bytes.size(); ++p)
            if (all_known(audition_->aside_known, id, p, 1) && (!all_known(known_, id, p, 1) || (*held)[p] != bytes[p]))
                return;
    }
    audition_.reset();
    set_status(StatusKind::success, "Connected: the JD-Xi holds your sound.");
}

void Sound::on_data(const midi::Data& data) {
    const params::Area* area = params::area_at(*map_, data.address);
    if (!area) return;
    const size_t from = data.address - area->address.linear();
    auto [entry, created] = image_.areas.try_emplace(area->id, area->size, uint8_t(0));
    auto& bytes = entry->second;
    const auto marks_it = marks_.find(area->id);
    const std::vector<uint64_t>* marks = marks_it == marks_.end() ? nullptr : &marks_it->second;
    // What the unit sends by itself (its panel) is newer than anything sent
    // to it: the check on its way no longer expects the sent bytes there.
    if (data.read == 0) forget_expected(area->id, from, data.data.size());
    if (data.read != 0 && data.read != replies_read_) {
        replies_read_ = data.read;
        replies_.areas.clear();
        reply_known_.clear();
    }
    std::vector<uint8_t>* replies = nullptr;
    std::vector<uint8_t>* known = nullptr;
    if (data.read != 0) {
        replies = &replies_.areas.try_emplace(area->id, area->size, uint8_t(0)).first->second;
        known = &reply_known_.try_emplace(area->id, area->size, uint8_t(0)).first->second;
    }
    // The editor's own check does not teach an area the sound gave up.
    if (data.read != 0 && forgotten_.count(area->id)) {
        const auto read =
            std::find_if(reads_.begin(), reads_.end(), [&](const PendingRead& r) { return r.id == data.read; });
        // Nor does a read that a switch overtook: what it brings after the
        // switch is of the sound switched to.
        if (read == reads_.end() || !read->keeps_copy || read->switches_before != switches_) {
            if (replies)
                for (size_t i = 0; i < data.data.size() && from + i < bytes.size(); ++i) {
                    (*replies)[from + i] = data.data[i];
                    (*known)[from + i] = 1;
                }
            return;
        }
        forgotten_.erase(area->id);
    }
    // While comparing, the editor's own check learns nothing the shown sound
    // never knew: the unit holds the edits' byte there, which is not the
    // stored sound's.
    const bool known_only = comparing() && data.read != 0 && std::any_of(reads_.begin(), reads_.end(), [&](const PendingRead& r) {
                                return r.id == data.read && !r.keeps_copy;
                            });
    const auto known_here = known_.find(area->id);
    const auto knew = [&](size_t p) {
        return known_here != known_.end() && p < known_here->second.size() && known_here->second[p];
    };
    std::optional<size_t> low, high;
    for (size_t i = 0; i < data.data.size() && from + i < bytes.size(); ++i) {
        const size_t p = from + i;
        // A byte written after this was asked for is newer here than there.
        const bool older = marks && p < marks->size() && (*marks)[p] > data.writes_before;
        if (replies) {
            (*replies)[p] = data.data[i];
            (*known)[p] = older ? 2 : 1;
        }
        if (older || (known_only && !knew(p))) continue;
        if (bytes[p] == data.data[i]) continue;
        bytes[p] = data.data[i];
        if (!low) low = p;
        high = p;
    }
    if (!known_only) learn(area->id, from, std::min(data.data.size(), bytes.size() - std::min(from, bytes.size())));
    if (low || created) bump(area->id);
    if (!low) return;
    // The steps were made on other bytes than the unit holds now.
    // (While another sound plays, the steps belong to the one waiting aside.)
    if (!audition_ && history_.touches(area->id, *low, *high - *low + 1)) history_.clear();
    // What the unit does by itself while comparing belongs to both sounds.
    if (comparing() && data.read == 0) {
        for (auto [other, known] : {std::pair{&*compare_edits_, &compare_edits_known_},
                                    std::pair{&*compare_reference_, &compare_reference_known_}})
            if (auto* a = other->get(area->id); a && a->size() == bytes.size()) {
                std::copy(bytes.begin() + std::ptrdiff_t(*low), bytes.begin() + std::ptrdiff_t(*high + 1),
                          a->begin() + std::ptrdiff_t(*low));
                auto& k = (*known)[area->id];
                k.resize(bytes.size(), 0);
                std::fill(k.begin() + std::ptrdiff_t(*low), k.begin() + std::ptrdiff_t(*high + 1), uint8_t(1));
            }
    }
}

namespace {

// "no reply for: …", "no valid reply for: …" or both, for areas that a read
// did not bring: silence and spoiled replies are different faults to a user.
std::string unanswered_text(const std::vector<std::string>& labels, const std::vector<std::string>& spoiled) {
    std::vector<std::string> silent, broken;
    for (const auto& label : labels)
        (std::ranges::find(spoiled, label) != spoiled.end() ? broken : silent).push_back(label);
    std::string text;
    if (!silent.empty()) text = "no reply for: " + join(silent, ", ");
    if (!broken.empty()) text += (text.empty() ? "" : "; ") + std::string("no valid reply for: ") + join(broken, ", ");
    return text;
}

}  // namespace

void Sound::on_read_done(const midi::ReadDone& done) {
    std::optional<PendingRead> read;
    if (done.read != 0) {
        auto it = std::find_if(reads_.begin(), reads_.end(), [&](const PendingRead& r) { return r.id == done.read; });
        if (it != reads_.end()) {
            read = *it;
            // A check the worker took into this later one (it asked for both's
            // areas): its file check is this read's.
            if (verify_ && verify_->read != 0 && verify_->read < done.read && !read->keeps_copy &&
                std::any_of(reads_.begin(), it, [&](const PendingRead& r) { return r.id == verify_->read; }))
                verify_->read = done.read;
            reads_.erase(reads_.begin(), it + 1);
        }
    }
    const bool replies = done.read != 0 && replies_read_ == done.read;

    // A whole read that began after the select did what the select's read
    // was for.
    if (select_write_ != 0 && read && read->writes_before >= select_write_ && read->areas.empty() && readback_ &&
        readback_select_only_)
        readback_.reset();
    // The menus follow the unit, except while a select is on its way.
    if (select_write_ == 0 || (read && read->writes_before >= select_write_)) {
        // Steps made between the select and its read started from the image of
        // the program before: their "before" was never this program's.
        if (select_write_ != 0) history_.clear();
        select_write_ = 0;
        const auto selected = setup_to_program(image_);
        if (selected && (!choice_waits_ || (unit_at_choice_ && selected != unit_at_choice_))) {
            bank_ = selected->first;
            program_ = selected->second;
            choice_waits_ = false;
        }
    }

    if (done.silent && connected_) link_ = Link::silent;
    if (done.silent && verify_ && verify_->read != 0 && verify_->read == done.read) {
        verify_.reset();
        set_status(StatusKind::error, sent_no_answer_text);
    } else if (done.silent) {
        set_status(StatusKind::error, does_not_answer_text);
    } else if (verify_ && verify_->read != 0 && verify_->read == done.read) {
        std::vector<std::string> differ, unread;
        for (const auto& area : map_->areas) {
            auto exp = verify_->expected.find(area.id);
            if (exp == verify_->expected.end()) continue;
            const auto* got = replies ? replies_.get(area.id) : nullptr;
            const auto known = reply_known_.find(area.id);
            bool missing = false, wrong = false;
            for (size_t p = 0; p < exp->second.size(); ++p) {
                if (exp->second[p] < 0) continue;
                if (!got || known == reply_known_.end() || !known->second[p])
                    missing = true;
                else if ((*got)[p] != exp->second[p])
                    wrong = true;
            }
            if (wrong) differ.push_back(area.label);
            if (missing) unread.push_back(area.label);
        }
        const std::string left_out = verify_->left_out.empty() ? "" : " " + verify_->left_out;
        const std::string verified = verify_->verified;
        verify_.reset();
        if (audition_) audition_->held = differ.empty() && unread.empty();
        if (!differ.empty()) {
            std::string text = "Sent, but these differ when read back: " + join(differ, ", ");
            if (!unread.empty()) text += "; " + unanswered_text(unread, done.spoiled);
            set_status(StatusKind::error, text + left_out);
        } else if (!unread.empty()) {
            set_status(StatusKind::error, "Sent, but " + unanswered_text(unread, done.spoiled) + left_out);
        } else {
            set_status(StatusKind::success, verified.empty()
                                                ? "Sent and verified: the JD-Xi holds exactly the file." + left_out
                                                : verified);
        }
    } else if (!done.missing.empty()) {
        set_status(StatusKind::error, "Read, but " + unanswered_text(done.missing, done.spoiled));
    } else if (read && read->own_check && audition_) {
        // The check behind a preview (a blend following its slider): what plays.
        set_status(StatusKind::success, "Playing " + audition_->label + ".");
    } else if (read && !read->areas.empty()) {
        // A check of some areas that found nothing to say leaves the status
        // to what it checked.
    } else {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(done.seconds));
        set_status(StatusKind::success, std::string("Read everything in ") + seconds + " s.");
    }

    // A read that a switch of the whole sound overtook holds parts of two sounds.
    const bool overtaken = read && switches_ != read->switches_before;
    if (read && read->connecting && !overtaken && meeting_unit()) {
        met_unit();
        if (meeting_unit())
            set_status(StatusKind::plain,
                       std::string("The JD-Xi holds another sound than yours") +
                           (audition_->kept_copy ? " (yours is kept in the library's Recent)" : "") +
                           ": send yours, or take the JD-Xi's.");
    }

    // The sound as read: the image, with what this read brought back where
    // the image holds newer edits. While comparing, a switch on its way is
    // newer than the reply: the image is what Compare plays.
    params::ProgramImage unit = params::program_snapshot(image_, *map_);
    if (replies)
        for (auto& [id, bytes] : unit.areas) {
            const auto* got = replies_.get(id);
            const auto known = reply_known_.find(id);
            if (!got || known == reply_known_.end()) continue;
            for (size_t p = 0; p < bytes.size() && p < got->size(); ++p)
                if (known->second[p] == 1 || (known->second[p] == 2 && !comparing())) bytes[p] = (*got)[p];
        }
    if (overtaken) return;
    if (read && read->keeps_copy && done.missing.empty() && !done.silent && !comparing() &&
        (!audition_ || audition_->meeting))
        keep_copy(unit, known_, program_label(bank_, program_), true);
    // The program an audition plays becomes Compare's stored sound only by
    // the user's Read; the editor's own check gives one only when there is none.
    if (auditioning() && !(read && read->user)) return;
    if (comparing() || !read || !read->own_check || !compare_reference_) {
        compare_reference_ = std::move(unit);
        compare_reference_known_ = known_;
    }
}

}  // namespace model
