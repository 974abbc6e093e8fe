// Random interleavings of what users and units do to the sound, against the
// real worker and the simulated unit, judged by an oracle of their own
// (sound_oracle.hpp) after every step that has settled and at every status
// shown. A failure prints its seed and the shortest sequence of moves found
// that still fails; SYNTHDESK_SEED=N runs that seed alone (SYNTHDESK_SEEDS=K
// runs K seeds from the first; SYNTHDESK_SHRINK=0 prints the whole story
// without shrinking it). SYNTHDESK_ORACLE_SKIP=kind,... leaves kinds of
// judgment out (the kinds are in brackets in a failure), for faults known and
// not yet mended; the user then also waits for a select's or a Read's read
// before going on when "select-race" or "stored" is left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "sound_oracle.hpp"
#include "sound_rig.hpp"
#include "util/files.hpp"

namespace {

using namespace model_test;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int default_seeds = 3;  // instrumented builds run several times slower
#else
constexpr int default_seeds = 5;
#endif
constexpr int moves_per_seed = 40;

enum class Kind {
    edit,
    name,
    read,
    read_spoiled,
    undo,
    redo,
    compare,
    select,
    select_then_audition,
    read_then_switch,
    load,
    save,
    audition,
    end_audition,
    keep,
    keep_as_edit,
    preview,
    panel,
    unplug,
    ignored_writes,
};

// How often each move comes, out of the sum.
constexpr std::pair<Kind, int> weights[] = {
    {Kind::edit, 10},        {Kind::name, 2},        {Kind::read, 3},          {Kind::read_spoiled, 2},
    {Kind::undo, 4},         {Kind::redo, 2},        {Kind::compare, 3},       {Kind::select, 3},
    {Kind::select_then_audition, 1},                 {Kind::read_then_switch, 1},
    {Kind::load, 3},         {Kind::save, 2},        {Kind::audition, 3},      {Kind::end_audition, 2},
    {Kind::keep, 2},         {Kind::keep_as_edit, 2}, {Kind::preview, 2},      {Kind::panel, 3},
    {Kind::unplug, 1},       {Kind::ignored_writes, 2},
};

// One move as drawn: what kind, its own random numbers, and what follows it.
struct Move {
    Kind kind;
    uint64_t seed;
    int wait_ms;   // frames after it
    bool settle;   // then wait until everything is quiet and judge
};

std::vector<Move> draw_moves(uint64_t seed) {
    std::mt19937_64 rng(seed);
    int total = 0;
    for (const auto& [k, w] : weights) total += w;
    std::vector<Move> moves;
    for (int i = 0; i < moves_per_seed; ++i) {
        int r = int(rng() % uint64_t(total));
        Kind kind = Kind::edit;
        for (const auto& [k, w] : weights) {
            if (r < w) {
                kind = k;
                break;
            }
            r -= w;
        }
        moves.push_back({kind, rng(), int(rng() % 13), rng() % 3 == 0});
    }
    return moves;
}

// The world a run starts in, drawn from the seed: how the line delays,
// splits and litters the unit's replies.
sim::Faults base_faults(uint64_t seed, const params::ParamMap& map) {
    std::mt19937_64 rng(seed ^ 0x5eed);
    sim::Faults faults;
    std::vector<std::string> ids;
    for (const auto& area : map.areas) ids.push_back(area.id);
    for (int k = 0; k < 6; ++k) faults.delayed.ids.insert(ids[rng() % ids.size()]);
    faults.delay = std::chrono::milliseconds(5 + rng() % 30);
    faults.split = unsigned(1 + rng() % 3);
    for (int k = 0; k < 4; ++k) faults.clock_bytes.ids.insert(ids[rng() % ids.size()]);
    faults.chunk_bytes = rng() % 2 ? 0 : size_t(7 + rng() % 60);
    return faults;
}

// Knobs of every program area.
struct Knob {
    std::string area;
    const params::Param* param;
};
const std::vector<Knob>& knobs() {
    static const std::vector<Knob> all = [] {
        std::vector<Knob> out;
        const auto& map = shared_map();
        for (const auto& area : map.areas) {
            if (!params::is_program_area(area)) continue;
            for (const auto& p : params::block_of(map, area).params)
                if (p.t != "name" && p.lo < p.hi) out.push_back({area.id, &p});
        }
        return out;
    }();
    return all;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n    " + l;
    return out;
}

// One run of a sequence of moves.
class Trial {
public:
    Trial(uint64_t seed, const std::vector<Move>& moves) : seed_(seed), moves_(moves), oracle_(shared_map()) {
        rig_.on_post = [this](const midi::MidiCommand& c) { posted(c); };
        rig_.on_event = [this](const midi::MidiEvent& e) { heard(e); };
        rig_.on_status = [this](const std::string& text) { shown(text); };
        base_ = base_faults(seed, shared_map());
    }

    // The first thing that was not as the oracle says, or nothing.
    std::optional<std::string> go() {
        // The power-on program, read when the worker connects.
        oracle_.unit_replaced(rig_.unit.memory(), 0, false);
        whole_next_ = true;
        // In some runs one area does not answer the first read: it is never read.
        std::mt19937_64 start(seed_ ^ 0xa7ea);
        if (start() % 3 == 0) {
            const auto& areas = shared_map().areas;
            sim::Faults first;
            first.drop.ids = {areas[start() % areas.size()].id};
            absent_ = first.drop.ids;
            rig_.unit.set_faults(first);
            story_.push_back("0. the unit does not answer the first read for " + *first.drop.ids.begin());
        }
        if (!rig_.run_until([&] {
                const auto& text = rig_.sound.status().text;
                return text.rfind("Read everything", 0) == 0 || text.rfind("Read, but", 0) == 0;
            }))
            return "the first read never ended: " + rig_.sound.status().text;
        rig_.unit.set_faults(base_);
        if (!settle("after connecting")) return failure_;
        for (size_t i = 0; i < moves_.size() && !failure_ && !stopped_; ++i) {
            move_ = int(i) + 1;
            const Move& m = moves_[i];
            rng_.seed(m.seed);
            const std::string said = play(m.kind);
            story_.push_back(std::to_string(move_) + ". " + said);
            if (failure_ || stopped_) break;
            rig_.sleep_frames(std::chrono::milliseconds(m.wait_ms));
            if (m.settle) settle("after move " + std::to_string(move_));
        }
        if (!failure_ && !stopped_) settle("at the end");
        return failure_;
    }
    const std::vector<std::string>& story() const { return story_; }
    const std::string& kind() const { return kind_; }
    bool stopped() const { return stopped_; }
    const std::string& ended() const { return ended_; }

private:
    // ---- what the oracle hears ----------------------------------------------
    void posted(const midi::MidiCommand& c) {
        if (const auto* send = std::get_if<midi::Send>(&c))
            for (const auto& m : send->messages) posted_sets_ += params::parse_data_set(m).has_value();
        if (const auto* read = std::get_if<midi::Read>(&c)) {
            last_read_id_ = std::max(last_read_id_, read->id);
            // The editor's own check of an audition reads the audition, not
            // the program a select (or a Read) is still to bring.
            const bool whole = whole_next_ && (user_reading_ || meeting_read_next_ ||
                                               oracle_.playing() != Oracle::Playing::audition);
            reads_[read->id] = {move_, whole, oracle_.replacements()};
            if (whole) whole_next_ = meeting_read_next_ = false;
        }
    }
    void heard(const midi::MidiEvent& e) {
        if (std::holds_alternative<midi::Connected>(e)) oracle_.connection(true);
        const auto* done = std::get_if<midi::ReadDone>(&e);
        // A read asked for after the select ended: the selected program is in.
        if (done && selecting_after_read_ && done->read > *selecting_after_read_) {
            selecting_after_read_.reset();
            oracle_.selected_program_in();
        }
        // The unit's own data (the knob last turned, heard), or a reply: one
        // that comes before what plays is replaced is of the sound that
        // played when the read was asked for, even when a switch overtakes
        // the rest of the read.
        if (const auto* data = std::get_if<midi::Data>(&e); data && data->read == 0) {
            if (data->address == panel_address_) panel_heard_ = true;
        } else if (data) {
            const auto read = reads_.find(data->read);
            const params::Area* area = params::area_at(shared_map(), data->address);
            if (read != reads_.end() && area && params::is_program_area(*area) &&
                read->second.replacements == oracle_.replacements())
                oracle_.reply_came(area->id, data->address - area->address.linear(), data->data.size());
        }
        auto copies = rig_.sound.take_copies();
        if (!done) return judge_copies(copies, 0);
        auto it = reads_.find(done->read);
        if (it == reads_.end()) return judge_copies(copies, 0);
        const ReadInfo info = it->second;
        reads_.erase(it);
        // What the read brought: every area it did not miss; of an area
        // answered short, the half that came.
        Mask came;
        for (const auto& area : shared_map().areas) {
            if (!params::is_program_area(area)) continue;
            const bool missed = std::find(done->missing.begin(), done->missing.end(), area.label) != done->missing.end();
            auto& mask = came[area.id];
            mask.assign(area.size, 0);
            if (!missed || short_.count(area.id)) absent_.erase(area.id);
            if (!missed)
                std::fill(mask.begin(), mask.end(), 1);
            else if (short_.count(area.id) && !done->silent)
                std::fill(mask.begin(), mask.begin() + std::ptrdiff_t(area.size / 2), 1);
        }
        oracle_.read_done(info.posted, came);
        // The user's program as read (partly, when areas did not answer) is
        // what Compare goes back to; read whole, a copy of it is kept.
        const bool program = info.whole && !done->silent && !oracle_.overtaken(info.posted) &&
                             oracle_.replacements() == info.replacements;
        if (program) oracle_.program_read(info.posted);
        const bool whole = program && done->missing.empty() && oracle_.playing() == Oracle::Playing::mine;
        judge_copies(copies, info.posted);
        if (whole && std::none_of(copies.begin(), copies.end(), [](const auto& c) { return c.from_unit; }))
            fail("kept-copy", "a whole read of the unit's program (posted at move " + std::to_string(info.posted) +
                 ") handed no copy over for keeping");
    }
    void judge_copies(const std::vector<model::Sound::Copy>& copies, int since) {
        for (const auto& copy : copies) {
            if (!copy.from_unit) continue;
            const auto wrong = oracle_.unit_lacked(copy.program, rig_.unit.memory(), since);
            if (!wrong.empty())
                fail("copy-as-read", "a copy handed over as read (" + copy.source + ") is not what the unit held: " + join_lines(wrong));
        }
    }
    void shown(const std::string& text) {
        const std::string kind = text.rfind("Now playing", 0) == 0 ? "now-playing" : "status";
        if (auto wrong = oracle_.judge_status(text, rig_.unit.memory())) fail(kind, "the status \"" + text + "\" is false: " + *wrong);
    }
    // Each judgment has a kind: SYNTHDESK_ORACLE_SKIP (kinds separated by
    // commas) leaves kinds out, for a fault known and not yet mended.
    // A kind left out is passed over; when it leaves the sound parted from
    // the oracle (Compare's stored sound, a program acted on before it was
    // read) the run ends there as passed, since what follows would judge the
    // consequences.
    void fail(std::string kind, const std::string& what) {
        // Acting on a program before it was read is one fault, whatever it spoils.
        if (oracle_.raced_a_select() && kind != "settle" && kind != "kept-copy" && kind != "unsaved")
            kind = "select-race";
        if (failure_ || stopped_) return;
        if (skipped(kind)) {
            stopped_ = kind == "stored" || kind == "select-race";
            if (stopped_) ended_ = kind + " at move " + std::to_string(move_);
            return;
        }
        failure_ = "[" + kind + "] at move " + std::to_string(move_) + ": " + what;
        kind_ = kind;
    }
    static bool skipped(const std::string& kind) {
        const char* skip = std::getenv("SYNTHDESK_ORACLE_SKIP");
        if (!skip) return false;
        const std::string list = std::string(",") + skip + ",";
        return list.find("," + kind + ",") != std::string::npos;
    }

    // ---- settling and judging -----------------------------------------------
    bool settle(const std::string& when) {
        if (failure_) return false;
        if (!rig_.quiet()) {
            fail("settle", "never settled " + when + " (status: " + rig_.sound.status().text + ")");
            return false;
        }
        const auto unit = rig_.unit.memory();
        std::vector<std::pair<std::string, std::string>> problems;  // kind, what
        for (const auto& p : oracle_.unit_parts_ways(unit)) problems.push_back({"unit", "unit: " + p});
        for (const auto& p : oracle_.copy_parts_ways(rig_.sound.image(), [&](const std::string& id, size_t p) {
                 return rig_.sound.known(id, p, 1);
             }))
            problems.push_back({"copy", "copy: " + p});
        if (rig_.sound.edited() != oracle_.unsaved())
            problems.push_back({"unsaved", std::string("unsaved work: the sound says ") +
                                               (rig_.sound.edited() ? "edited" : "not edited") + ", it is " +
                                               (oracle_.unsaved() ? "unsaved" : "saved or replaced")});
        if (rig_.sound.auditioning() != (oracle_.playing() == Oracle::Playing::audition))
            problems.push_back({"state", "auditioning: the sound says " + std::to_string(rig_.sound.auditioning())});
        if (rig_.sound.comparing() != (oracle_.playing() == Oracle::Playing::stored))
            problems.push_back({"state", "comparing: the sound says " + std::to_string(rig_.sound.comparing())});
        if (rig_.sound.can_compare() != oracle_.has_stored())
            problems.push_back({"stored", std::string("Compare's stored sound: ") +
                                              (rig_.sound.can_compare()
                                                   ? "the sound has one, but none was read, loaded or kept since"
                                                   : "the sound has none")});
        else if (rig_.sound.compare_reference())
            for (const auto& p : oracle_.stored_parts_ways(*rig_.sound.compare_reference()))
                problems.push_back({"stored", "Compare's stored sound is not the one last read, loaded or kept: " + p});
        if (oracle_.raced_a_select())
            for (auto& p : problems)
                if (p.first != "unsaved") p.first = "select-race";
        const bool parted = std::any_of(problems.begin(), problems.end(), [](const auto& p) {
            return skipped(p.first) && (p.first == "stored" || p.first == "select-race");
        });
        std::erase_if(problems, [](const auto& p) { return skipped(p.first); });
        if (!problems.empty()) {
            std::vector<std::string> lines;
            for (const auto& p : problems)
                if (lines.size() < 8) lines.push_back("[" + p.first + "] " + p.second);
            if (problems.size() > lines.size())
                lines.push_back("and " + std::to_string(problems.size() - lines.size()) + " more");
            fail(problems.front().first, "settled " + when + ":" + join_lines(lines));
            return false;
        }
        if (parted && !failure_) {
            stopped_ = true;
            ended_ = "a left-out kind at move " + std::to_string(move_);
        }
        return !stopped_;
    }

    // ---- the moves ------------------------------------------------------------
    size_t pick(size_t n) { return size_t(rng_() % n); }

    // What the unit holds, overlaid with what plays as the oracle knows it:
    // a whole program to start a variation from.
    params::ProgramImage playing_program() {
        params::ProgramImage program = program_areas(rig_.unit.memory());
        for (const auto& [id, bytes] : oracle_.shown().bytes.areas) program.areas[id] = bytes;
        return program;
    }
    params::ProgramImage stored_program() {
        const unsigned bank = unsigned(pick(8)), number = unsigned(pick(64));
        last_slot_ = params::program_label(bank, number);
        return rig_.unit.with_model([&](sim::UnitModel& u) { return u.stored_program(bank, number); });
    }
    int32_t draw_value(const params::Param& p) {
        if (!p.valid.empty()) return p.valid[pick(p.valid.size())];
        return p.lo + int32_t(pick(size_t(p.hi - p.lo) + 1));
    }
    // A few knobs of `program` moved.
    void vary(params::ProgramImage& program, int count) {
        for (int k = 0; k < count; ++k) {
            const auto& knob = knobs()[pick(knobs().size())];
            (void)params::write_value(program, knob.area, *knob.param, draw_value(*knob.param));
        }
    }
    // The copy has the area once anything of it came (a page shows nothing of
    // an area that never did).
    bool has_known(const std::string& area) const { return !absent_.count(area); }
    // The bytes a value takes in the area as the oracle holds it.
    std::optional<Write> bytes_of(const Knob& knob, int32_t v, const params::ProgramImage& from) {
        const auto* area = from.get(knob.area);
        if (!area) return std::nullopt;
        params::ProgramImage scratch;
        scratch.areas[knob.area] = *area;
        auto bytes = params::write_value(scratch, knob.area, *knob.param, v);
        if (!bytes) return std::nullopt;
        return Write{knob.area, knob.param->o, *bytes};
    }

    std::string play(Kind kind) {
        switch (kind) {
            case Kind::edit: return edit();
            case Kind::name: return name();
            case Kind::read: return user_read("Read");
            case Kind::read_spoiled: return read_spoiled();
            case Kind::undo: return history(true);
            case Kind::redo: return history(false);
            case Kind::compare: {
                oracle_.acting();
                const bool on = oracle_.playing() != Oracle::Playing::stored;
                rig_.sound.set_compare(on);
                oracle_.compare(on, move_);
                if (rig_.sound.comparing() != (oracle_.playing() == Oracle::Playing::stored))
                    fail("stored", std::string("Compare ") + (rig_.sound.comparing() ? "went on" : "stayed off") +
                                       (oracle_.has_stored() ? "" : " with no sound read, loaded or kept"));
                return on ? "Compare on" : "Compare off";
            }
            case Kind::select: {
                std::string said;
                if (pick(3) == 0) said = edit() + ", then ";
                return said + select();
            }
            case Kind::select_then_audition: {
                std::string said = select();
                rig_.sleep_frames(std::chrono::milliseconds(pick(6)));
                said += ", within a moment " + audition();
                if (!settle("after the audition")) return said;
                return said + ", settled, " + end_audition();
            }
            case Kind::read_then_switch: {
                std::string said = user_read("Read");
                rig_.sleep_frames(std::chrono::milliseconds(10 + pick(60)));
                return said + " and while it runs " + (pick(2) ? select() : audition());
            }
            case Kind::load: return load(false);
            case Kind::save: return save();
            case Kind::audition: return audition();
            case Kind::end_audition: {
                const std::string first = with_audition();
                return first + end_audition();
            }
            case Kind::keep: {
                const std::string first = with_audition();
                return first + keep();
            }
            case Kind::keep_as_edit: {
                const std::string first = with_audition();
                return first + keep_as_edit();
            }
            case Kind::preview: return preview();
            case Kind::panel: return panel();
            case Kind::unplug: return unplug();
            case Kind::ignored_writes: return ignored_writes();
        }
        return "nothing";
    }

    std::string edit() {
        // Areas the copy has something of (a page shows nothing of the others).
        std::vector<Knob> choices;
        for (const auto& k : knobs())
            if (has_known(k.area)) choices.push_back(k);
        if (choices.empty()) return "no area to edit";
        const Knob& knob = choices[pick(choices.size())];
        const bool allowed = oracle_.can_edit(knob.area);
        const auto* current = oracle_.mine().bytes.get(knob.area);
        const auto now = params::read_value(oracle_.mine().bytes, knob.area, *knob.param);
        const int n = 1 + int(pick(5));
        rig_.sound.history().begin_hold();
        std::optional<Write> last;
        int32_t v = 0;
        for (int k = 0; k < n; ++k) {
            v = draw_value(*knob.param);
            // The drag ends somewhere else than it began.
            if (k == n - 1 && now && v == *now) v = v == knob.param->lo ? knob.param->hi : knob.param->lo;
            rig_.sound.history().next_from(model::Gesture::hold);
            const bool took = rig_.sound.set_param(knob.area, *knob.param, v);
            if (took != allowed) {
                fail("edit", std::string("an edit was ") + (took ? "taken while another sound plays" : "refused"));
                break;
            }
            if (pick(2)) rig_.frame();
        }
        if (allowed && current) {
            last = bytes_of(knob, v, oracle_.mine().bytes);
            if (last) oracle_.change({*last}, move_);
        }
        return "drag " + knob.param->n + " (" + knob.area + ") to " + std::to_string(v) + (allowed ? "" : " (refused)");
    }

    std::string name() {
        const std::string area = pick(2) ? "prog" : "an";
        if (!has_known(area)) return "no name to type into " + area;
        const std::string text = "N" + std::to_string(pick(1000));
        const auto* bytes = oracle_.mine().bytes.get(area);
        std::optional<std::pair<size_t, std::vector<uint8_t>>> written;
        if (bytes) {
            params::ProgramImage scratch;
            scratch.areas[area] = *bytes;
            if (params::area_name(scratch, shared_map(), area) != text)
                written = params::write_area_name(scratch, shared_map(), area, text);
        }
        const bool allowed = oracle_.can_edit(area) && written.has_value();
        const bool took = rig_.sound.set_name(area, text);
        if (took != allowed) fail("edit", std::string("a name was ") + (took ? "taken while another sound plays" : "refused"));
        if (allowed) oracle_.change({{area, written->first, written->second}}, move_);
        return "name " + area + " \"" + text + "\"";
    }

    std::string user_read(const std::string& what) {
        oracle_.user_read(rig_.unit.memory(), move_);
        // A Read while another read runs is not posted: the read still to
        // come (a select's, say) keeps what it was.
        const bool was_whole_next = whole_next_;
        const uint64_t read_before = last_read_id_;
        whole_next_ = true;
        user_reading_ = true;
        rig_.sound.read();
        user_reading_ = false;
        whole_next_ = last_read_id_ == read_before && was_whole_next;
        // With the fault of reads overtaken left out, the user waits for the read.
        if (skipped("stored")) settle("after the read");
        return what;
    }

    // Replies dropped, cut short or spoiled on the line, for some areas.
    std::string read_spoiled() {
        if (!settle("before spoiled replies")) return "spoiled replies";
        sim::Faults faults = base_;
        std::string said = "Read with replies ";
        const auto& areas = shared_map().areas;
        for (int k = 0; k < 1 + int(pick(2)); ++k) {
            const auto& area = areas[pick(areas.size())];
            switch (pick(3)) {
                case 0: faults.drop.ids.insert(area.id); said += "dropped for " + area.id + " "; break;
                case 1:
                    faults.short_reply.ids.insert(area.id);
                    short_.insert(area.id);
                    said += "short for " + area.id + " ";
                    break;
                default: faults.corrupt.ids.insert(area.id); said += "spoiled for " + area.id + " "; break;
            }
        }
        rig_.unit.set_faults(faults);
        user_read("");
        settle("after spoiled replies");
        rig_.unit.set_faults(base_);
        short_.clear();
        return said;
    }

    std::string history(bool back) {
        oracle_.stepping(back);
        const bool can = back ? oracle_.can_undo() : oracle_.can_redo();
        const bool did = back ? rig_.sound.undo() : rig_.sound.redo();
        if (did != can)
            fail("history", std::string(back ? "undo" : "redo") + (did ? " did something with no step to take" : " did nothing"));
        if (back)
            oracle_.undo(move_);
        else
            oracle_.redo(move_);
        return back ? "Undo" : "Redo";
    }

    std::string select() {
        const unsigned bank = unsigned(pick(8)), number = unsigned(pick(64));
        const auto program = rig_.unit.with_model([&](sim::UnitModel& u) { return u.stored_program(bank, number); });
        rig_.sound.choose(bank, number);
        if (pick(3) == 0) rig_.sleep_frames(std::chrono::milliseconds(pick(8)));
        oracle_.select(program, move_);
        whole_next_ = true;
        selected_ = program;
        selecting_after_read_ = last_read_id_;
        rig_.sound.select();
        // With the fault of acting before a select's read left out, the user
        // waits for the program to arrive.
        if (skipped("select-race")) settle("after the select");
        return "select " + params::program_label(bank, number);
    }

    // A program to audition or load: a stored one (it differs in every area)
    // or what plays with a few knobs moved.
    std::pair<params::ProgramImage, std::string> another_program() {
        if (pick(2)) {
            auto program = stored_program();
            return {std::move(program), last_slot_};
        }
        auto program = playing_program();
        vary(program, 1 + int(pick(3)));
        return {std::move(program), "what plays, a few knobs moved"};
    }

    std::string audition() {
        oracle_.acting();
        const auto [program, about] = another_program();
        const std::string label = "P" + std::to_string(move_);
        if (oracle_.playing() != Oracle::Playing::audition) audition_raced_select_ = selecting_after_read_.has_value();
        oracle_.audition(program, label, move_);
        absent_.clear();
        if (!rig_.sound.audition(program, label)) fail("edit", "an audition of a whole program was refused");
        return "audition " + label + " (" + about + ")";
    }
    // Moves that need an audition running start one first.
    std::string with_audition() {
        if (oracle_.playing() == Oracle::Playing::audition) return "";
        return audition() + ", then ";
    }
    std::string end_audition() {
        oracle_.acting();
        rig_.sound.end_audition();
        if (audition_raced_select_ && oracle_.playing() == Oracle::Playing::audition) {
            // Started before the select's program was read: what waited aside
            // is the program before the select, so the way back is the
            // selected program, selected (and read) again.
            oracle_.select(selected_, move_);
            whole_next_ = true;
            selecting_after_read_ = last_read_id_;
            audition_raced_select_ = false;
            return "Escape (the program selected again)";
        }
        oracle_.end_audition(move_);
        return "Escape";
    }
    std::string keep() {
        oracle_.acting();
        rig_.sound.keep_audition();
        oracle_.keep(move_);
        return "Enter (keep it)";
    }
    std::string keep_as_edit() {
        oracle_.acting();
        rig_.sound.keep_audition_as_edit("Variation 3");
        if (audition_raced_select_ && oracle_.playing() == Oracle::Playing::audition) {
            // No step leads back to a program never read: kept as Enter
            // keeps, and it is unsaved work.
            oracle_.keep(move_);
            oracle_.changed();
            audition_raced_select_ = false;
            return "Keep as an edit (kept whole: the program before was never read)";
        }
        oracle_.keep_as_edit(move_);
        return "Keep as an edit";
    }

    // A morph slider moved a few times, then left, kept or let go.
    std::string preview() {
        oracle_.acting();
        params::ProgramImage program = playing_program();
        const int n = 2 + int(pick(6));
        for (int k = 0; k < n; ++k) {
            vary(program, 1 + int(pick(3)));
            if (oracle_.playing() != Oracle::Playing::audition)
                audition_raced_select_ = selecting_after_read_.has_value();
            if (!rig_.sound.preview(program, "Blend")) fail("edit", "a preview of a whole program was refused");
            oracle_.preview(program, move_);
            absent_.clear();
            rig_.sleep_frames(std::chrono::milliseconds(pick(20)));
        }
        std::string said = "morph " + std::to_string(n) + " moves";
        switch (pick(3)) {
            case 0: return said + ", then " + keep_as_edit();
            case 1: return said + ", then " + end_audition();
            default:
                // The last move leaves with the next batch: a click before it
                // meets a sound still moving, which the oracle does not follow.
                rig_.sleep_frames(midi::EditBatcher::interval + std::chrono::milliseconds(10));
                return said;
        }
    }

    std::string load(bool whole_program) {
        oracle_.acting();
        auto [image, about] = another_program();
        params::ProgramImage part;
        if (whole_program || pick(2)) {
            part = image;
        } else {
            for (const auto& [id, bytes] : image.areas)
                if (pick(4) == 0) part.areas[id] = bytes;
            if (part.areas.empty()) part.areas["an"] = *image.get("an");
            about += ", " + std::to_string(part.areas.size()) + " areas";
        }
        Bytes bytes = params::syx_bytes(part, shared_map());
        std::vector<Write> sets;
        for (const auto& m : params::cut_segments(bytes))
            if (auto set = params::parse_data_set(m))
                if (const auto* area = params::area_at(shared_map(), set->address))
                    sets.push_back({area->id, set->address - area->address.linear(), set->data});
        // What else files carry: System data, another model's data, stray bytes.
        if (pick(2)) {
            const Bytes system = params::data_set(params::area_by_id(shared_map(), "sys").address.linear() + 4,
                                                  Bytes{uint8_t(0x40 + pick(8))});
            bytes.insert(bytes.begin() + std::ptrdiff_t(pick(2) ? 0 : bytes.size()), system.begin(), system.end());
            about += ", with System data";
        }
        if (pick(3) == 0) {
            const Bytes foreign = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0D, 0x12, 0x18, 0x00, 0x00, 0x00, 0x01, 0x67, 0xF7};
            bytes.insert(bytes.end(), foreign.begin(), foreign.end());
            bytes.push_back(0x42);
            about += ", another model's data";
        }
        if (util::write_file_atomic(file_.path, bytes)) {
            fail("settle", "could not write the test's file");
            return "load";
        }
        oracle_.load(sets, move_);
        for (const auto& set : sets) absent_.erase(set.area);
        // A load's check reads the file back: no read of a select still to
        // come brings the unit's program after it.
        whole_next_ = false;
        rig_.sound.load(file_.path);
        return "load a file (" + about + ")";
    }

    std::string save() {
        oracle_.acting();
        TempFile file;
        rig_.sound.save(file.path);
        const auto read = util::read_file(file.path);
        params::ProgramImage saved;
        if (read.bytes)
            for (const auto& m : params::cut_segments(*read.bytes))
                if (auto set = params::parse_data_set(m)) params::merge(saved, shared_map(), set->address, set->data);
        // Every area of the user's sound known whole, exactly.
        bool whole = true;
        std::vector<std::string> wrong;
        for (const auto& area : shared_map().areas) {
            if (!params::is_program_area(area)) continue;
            const auto* mine = oracle_.mine().bytes.get(area.id);
            bool known = mine != nullptr;
            for (size_t p = 0; known && p < area.size; ++p) known = oracle_.mine().is_known(area.id, p);
            whole = whole && known;
            const auto* got = saved.get(area.id);
            if (known && (!got || *got != *mine)) wrong.push_back(area.label + (got ? " differs" : " is missing"));
        }
        if (!wrong.empty()) fail("save", "Save wrote another sound than the user's: " + join_lines(wrong));
        if (whole) oracle_.saved_whole();
        return "Save";
    }

    std::string panel() {
        // The knob is turned once the editor's writes have reached the unit
        // (reads may still run). A turn racing a write still on its way is
        // lost to that write, and the unit and the copy then agree on the
        // write: that race is not judged here.
        (void)rig_.run_until([&] { return unit_sets() >= posted_sets_; }, 5s);
        const auto& knob = knobs()[pick(knobs().size())];
        const auto unit = rig_.unit.memory();
        auto w = bytes_of(knob, draw_value(*knob.param), unit);
        if (!w) return "panel (nothing)";
        const uint32_t address = params::area_by_id(shared_map(), knob.area).address.linear() + uint32_t(w->offset);
        panel_heard_ = false;
        panel_address_ = address;
        rig_.unit.panel(address, w->bytes);
        oracle_.panel(*w, move_);
        // The next move comes once the editor has heard the knob: a click in
        // the moment between is the editor's to misplace, and not judged here.
        (void)rig_.run_until([&] { return panel_heard_; }, 5s);
        return "on the unit's panel " + knob.param->n + " (" + knob.area + ")";
    }

    // The unit goes away; edits meanwhile; it comes back (maybe switched off
    // and on, holding another program) and Connect is pressed, or the worker
    // finds it by itself.
    std::string unplug() {
        if (oracle_.playing() != Oracle::Playing::mine) return end_audition_or_compare_off();
        if (!settle("before unplugging")) return "unplug";
        rig_.unit.vanish();
        oracle_.connection(false);
        std::string said = "unplug";
        if (!rig_.run_until([&] { return !rig_.sound.connected(); }, 5s)) fail("settle", "the unit's going away was not noticed");
        for (int k = 0; k < int(pick(3)); ++k) said += ", " + (pick(3) ? edit() : history(true));
        if (pick(2)) {
            const unsigned bank = unsigned(pick(8)), number = unsigned(pick(64));
            rig_.unit.with_model([&](sim::UnitModel& u) {
                const auto select = sim::program_select(bank, number);
                u.load_program(select.bank_lsb, select.program);
                return 0;
            });
            said += ", switched off and on holding " + params::program_label(bank, number);
        }
        // Meeting the unit holding another sound than the unsaved work: the
        // unit's sound is shown while the work waits aside, and the user
        // chooses once the read is in.
        const auto unit = rig_.unit.memory();
        const bool meeting = oracle_.unsaved() && oracle_.differs_from_mine(unit);
        if (meeting)
            oracle_.audition(unit, "the JD-Xi's sound", move_);
        else
            oracle_.unit_replaced(unit, move_, true);
        whole_next_ = true;
        meeting_read_next_ = meeting;
        rig_.unit.reappear();
        if (pick(2)) {
            rig_.sound.connect();
            said += ", Connect";
        } else {
            said += ", found again";
        }
        if (!rig_.run_until([&] { return rig_.sound.connected().has_value(); }, 10s)) fail("settle", "the unit was not found again");
        if (meeting) {
            if (!rig_.run_until([&] { return !rig_.sound.reading(); }, 30s)) fail("settle", "the read after meeting the unit never ended");
            if (!rig_.sound.meeting_unit()) fail("unsaved", "met the unit holding another sound than the unsaved work, and asked nothing");
            audition_raced_select_ = false;
            if (pick(2)) {
                rig_.sound.end_audition();
                oracle_.end_audition(move_);
                said += ", send my sound";
            } else {
                rig_.sound.keep_audition_as_edit("The JD-Xi's sound", false);
                oracle_.keep_as_edit(move_);
                oracle_.saved_whole();
                said += ", take the JD-Xi's";
            }
        }
        settle("after the unit came back");
        return said;
    }
    std::string end_audition_or_compare_off() {
        if (oracle_.playing() == Oracle::Playing::audition) return end_audition();
        rig_.sound.set_compare(false);
        oracle_.compare(false, move_);
        return "Compare off";
    }

    // The unit takes the data sets of one area but does not keep them, while
    // a program is auditioned or a file loaded (maybe kept afterwards).
    std::string ignored_writes() {
        if (!settle("before writes are ignored")) return "ignored writes";
        const auto& areas = shared_map().areas;
        std::string area;
        while (area.empty() || !params::is_program_area(params::area_by_id(shared_map(), area)))
            area = areas[pick(areas.size())].id;
        sim::Faults faults = base_;
        faults.ignore_writes.ids = {area};
        rig_.unit.set_faults(faults);
        oracle_.ignoring(area);
        std::string said = "the unit ignores writes to " + area + ", ";
        if (pick(2)) {
            said += audition();
            settle("while writes are ignored");
            if (pick(2)) said += ", " + keep();
        } else {
            said += load(true);
        }
        settle("while writes are ignored");
        rig_.unit.set_faults(base_);
        oracle_.ignoring_ended(rig_.unit.memory());
        return said;
    }

    struct ReadInfo {
        int posted = 0;
        bool whole = false;  // brings the unit's program as the user's sound
        int replacements = 0;  // what plays had been replaced this often when it was asked for
    };

    uint64_t seed_;
    std::vector<Move> moves_;
    Rig rig_;
    Oracle oracle_;
    sim::Faults base_;
    std::mt19937_64 rng_;
    int move_ = 0;
    bool whole_next_ = false;
    bool user_reading_ = false;  // the Read posted now is the user's
    uint32_t panel_address_ = 0;  // of the knob last turned on the unit
    bool panel_heard_ = false;    // the editor has heard it
    bool meeting_read_next_ = false;  // the next read meets the unit holding another sound
    std::map<uint64_t, ReadInfo> reads_;
    // The program of the last select, and while its read has not ended, the
    // newest read asked for before it.
    params::ProgramImage selected_;
    std::optional<uint64_t> selecting_after_read_;
    uint64_t last_read_id_ = 0;
    size_t posted_sets_ = 0;  // data sets the editor posted to the unit so far
    // The data sets the unit has received so far.
    size_t unit_sets() const {
        size_t n = 0;
        for (const auto& r : rig_.unit.log()) n += params::parse_data_set(r.message).has_value();
        return n;
    }
    // The audition running started before a select's program was read.
    bool audition_raced_select_ = false;
    std::set<std::string> short_;
    std::set<std::string> absent_;  // areas the copy never had
    std::string last_slot_;
    TempFile file_;
    std::optional<std::string> failure_;
    std::string kind_;
    bool stopped_ = false;
    std::string ended_;  // where and why a run ended early
    std::vector<std::string> story_;
};

// Drops moves while the run still fails the same way: halves, quarters, ...
// single moves, within a time budget (each run takes real time).
struct Shrunk {
    std::vector<std::string> story;
    std::string failure;
};
Shrunk shrink(uint64_t seed, std::vector<Move> moves, const std::string& kind, Shrunk found) {
    const auto budget_end = Clock::now() + std::chrono::minutes(4);
    for (size_t chunk = std::max<size_t>(1, moves.size() / 2);; chunk /= 2) {
        for (size_t at = 0; at < moves.size() && Clock::now() < budget_end;) {
            std::vector<Move> fewer(moves.begin(), moves.begin() + std::ptrdiff_t(at));
            fewer.insert(fewer.end(), moves.begin() + std::ptrdiff_t(std::min(moves.size(), at + chunk)), moves.end());
            Trial trial(seed, fewer);
            if (auto f = trial.go(); f && trial.kind() == kind) {
                moves = std::move(fewer);
                found = {trial.story(), *f};
            } else {
                at += chunk;
            }
        }
        if (chunk <= 1) break;
    }
    return found;
}

// What the editor's copy and the unit hold, what plays and what the statuses
// say, against an oracle of their own, through random moves of users and
// units: edits in every area, undo and redo, Compare, selects, reads with
// spoiled replies, loads of partial and foreign files, saves, auditions of
// programs that differ little or everywhere, Escape, Enter, Keep, morphs, the
// unit's own panel, the unit going away and coming back with another program,
// and writes the unit does not keep.
TEST(SoundRandom, TheCopyAndTheUnitNeverPartWays) {
    const char* seed_env = std::getenv("SYNTHDESK_SEED");
    const char* seeds_env = std::getenv("SYNTHDESK_SEEDS");
    const uint64_t first_seed = seed_env ? std::strtoull(seed_env, nullptr, 10) : 1;
    const int runs = seeds_env ? std::atoi(seeds_env) : seed_env ? 1 : default_seeds;
    // Every seed runs; the first failure is shrunk, the others are named.
    std::vector<std::string> others;
    bool shrunk = false;
    int stopped = 0;
    for (uint64_t seed = first_seed; seed < first_seed + uint64_t(runs); ++seed) {
        const auto moves = draw_moves(seed);
        Trial trial(seed, moves);
        const auto failure = trial.go();
        stopped += trial.stopped();
        if (trial.stopped()) std::printf("seed %llu ended early: %s\n", (unsigned long long)seed, trial.ended().c_str());
        if (!failure) continue;
        const std::string again = "seed " + std::to_string(seed) + " (SYNTHDESK_SEED=" + std::to_string(seed) + ")";
        if (shrunk) {
            others.push_back(again + ": " + *failure);
            continue;
        }
        shrunk = true;
        // SYNTHDESK_SHRINK=0: the whole story, at once.
        const char* shrink_env = std::getenv("SYNTHDESK_SHRINK");
        const Shrunk story = shrink_env && std::string(shrink_env) == "0"
                                 ? Shrunk{trial.story(), *failure}
                                 : shrink(seed, moves, trial.kind(), {trial.story(), *failure});
        std::ostringstream report;
        report << again << " failed " << *failure << "\nshrunk to " << story.story.size() << " moves:";
        for (const auto& line : story.story) report << "\n  " << line;
        report << "\nfails " << story.failure;
        ADD_FAILURE() << report.str();
    }
    if (!others.empty()) ADD_FAILURE() << "other seeds failed too:" << join_lines(others);
    std::printf("%d seeds of %d moves from %llu; %d ended early at a kind of fault left out\n", runs, moves_per_seed,
                (unsigned long long)first_seed, stopped);
}

}  // namespace
