#pragma once
// The sound's one owner: the editor's copy of the unit's memory and everything
// that decides what goes into it. Edits are calls (set a parameter, a name,
// undo, compare, load, select); the worker's events are turned into state
// changes here. No window code: the editor draws this and calls it.
//
// The copy and the unit never part ways:
// - every write the editor sends carries a number, and each byte remembers the
//   number of the last write to it; a reply asked for before that write went
//   out is older than the copy for that byte and does not overwrite it;
// - edits leave at the next flush even while a read runs (the worker lets them
//   overtake the read's requests);
// - a loaded file is verified by the first read that starts after it was sent,
//   on the bytes the file carried and the user did not change since.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "midi/midi_link.hpp"
#include "midi/transfers.hpp"
#include "model/history.hpp"
#include "params/param_map.hpp"
#include "params/program_image.hpp"
#include "params/syx_file.hpp"

namespace model {

using Clock = std::chrono::steady_clock;
using params::StatusKind;

struct StatusLine {
    StatusKind kind = StatusKind::plain;
    std::string text;
};

// Short enough for the status room of the top bar.
inline constexpr const char* comparing_text = "Comparing: the stored sound is playing.";
inline constexpr const char* compare_off_text = "Compare off: your edits are playing again.";
inline constexpr uint64_t compare_pause_ms = 40;
inline constexpr uint64_t load_pause_ms = 40;
inline constexpr std::chrono::milliseconds readback_after_sent{300};
inline constexpr std::chrono::milliseconds readback_after_select{350};
// Edits and loads of this many blocks or more are checked by a read of every
// area once the unit has settled (readback_after_sent after they left); a
// smaller load by a read queued right behind it. A switch of the whole sound
// that is complete when it leaves (an audition, the way back, Compare, undo
// and redo) is checked at once, by a read of the areas it wrote only.
inline constexpr size_t checked_after_settle_from = 5;


// Per byte of each area: 1 where the byte is known (it came from the unit,
// a file or an edit), 0 where it never came.
using Known = std::unordered_map<std::string, std::vector<uint8_t>>;

// For each program area (map order) held by both images whose bytes differ:
// one DT1 at the area's address plus the first differing offset, carrying
// `to`'s bytes up to the last differing one. With `to_known`, bytes of `to`
// that are not known are never sent: a run of known bytes is one message
// (from its first to its last differing byte), and a differing byte that is
// not known stays as the unit has it.
std::vector<midi::Bytes> switch_messages(const params::ParamMap& map, const params::ProgramImage& from,
                                         const params::ProgramImage& to, const Known* to_known = nullptr);

inline constexpr const char* does_not_answer_text = "The JD-Xi does not answer.";
inline constexpr const char* sent_no_answer_text = "Sent, but the JD-Xi does not answer.";

// How the editor stands with the unit, for the light that always shows it.
enum class Link {
    looking,    // starting: the first attempt is on its way
    connected,  // the unit's ports are open and it answers
    silent,     // the ports are open but the unit answers nothing
    not_found,  // no port of a JD-Xi
    no_midi,    // no MIDI system (the sound server is not running)
    lost,       // it was connected and went away; the worker looks for it again
};

class Sound {
public:
    using Post = std::function<void(midi::MidiCommand)>;
    using Now = std::function<Clock::time_point()>;

    Sound(std::shared_ptr<const params::ParamMap> map, Post post, Now now);

    // What the pages show.
    const params::ParamMap& map() const { return *map_; }
    const std::shared_ptr<const params::ParamMap>& shared_map() const { return map_; }
    const params::ProgramImage& image() const { return image_; }
    // A parameter's value: nothing while any of its bytes never came from the
    // unit, a file or an edit (an image holds 0 there), or when the bytes
    // hold a value outside the parameter's range.
    std::optional<int32_t> value(std::string_view area_id, const params::Param& param) const;
    // Whether every byte of [offset, offset + length) of the area is known.
    bool known(std::string_view area_id, size_t offset, size_t length) const;
    // Changes whenever the area's bytes change by anything but the caller's
    // own edit of them (a read, undo, compare, a load): text buffers shown for
    // the area are refreshed when it moves.
    uint64_t generation(std::string_view area_id) const;
    const StatusLine& status() const { return status_; }
    void set_status(StatusKind kind, std::string text);
    // Unsaved work: set by every change the user makes (edits, undo, redo, a
    // kept variation or blend), cleared only when that sound is stored (saved
    // as a file or in the library) or replaced by the user's choice (a select,
    // a load, a program kept from the library). A read that finds the unit
    // holding the edits does not clear it: the sound is still nowhere but here.
    bool edited() const { return edited_; }
    // Where the sound came from when it is not the program the unit's slot was
    // selected with: "\"SOFT PAD\" from the library (imported from …)" after
    // a program was kept from the library, until another sound replaces it
    // (a select, here or on the unit, a load) or undo goes back past it.
    // Empty otherwise.
    std::string origin() const;
    // The user's sound was stored elsewhere (in the library), also while it
    // waits aside for an audition to end.
    void mark_stored();
    // The program areas of the user's sound that are not wholly known (never
    // read, or read in part), by label in map order: such a sound cannot be
    // stored whole.
    std::vector<std::string> unknown_areas() const;
    // Which bytes of the user's sound are known (while comparing or
    // auditioning: of the sound that waits aside).
    const Known& sound_known() const;
    const std::optional<std::string>& connected() const { return connected_; }
    Link link() const { return link_; }
    // The port of the unit last connected (also after it went away).
    const std::string& port() const { return port_; }
    // A read is asked for and has not ended.
    bool reading() const { return !reads_.empty(); }
    // The program the menus show: the user's last choice until it is
    // selected and while that select is on its way, otherwise what the unit
    // reported (also when the unit reports another program than it held
    // when the choice was made).
    unsigned bank() const { return bank_; }
    unsigned program() const { return program_; }
    bool select_pending() const { return select_write_ != 0; }
    bool comparing() const { return compare_edits_.has_value(); }
    // Another program plays on the unit while the current sound waits aside.
    // (Not while the unit met on connecting waits for the user's choice.)
    bool auditioning() const { return audition_ && !audition_->meeting; }
    // The editor met the unit (again) holding unsaved work, and the unit holds
    // another sound: the unit's is shown while the work waits aside (kept in
    // the copies first, at once). The user chooses: end_audition() sends the
    // work to the unit, keep_audition_as_edit() takes the unit's sound (one
    // undo step back to the work). While the read runs this is already so.
    bool meeting_unit() const { return audition_ && audition_->meeting; }
    const std::string& audition_label() const;
    bool can_compare() const { return compare_reference_.has_value(); }
    // The sound Compare switches to.
    const std::optional<params::ProgramImage>& compare_reference() const { return compare_reference_; }
    History& history() { return history_; }
    const History& history() const { return history_; }
    // Edits not yet handed to the worker.
    const std::vector<midi::EditBatcher::Entry>& pending_edits() const { return batcher_.pending(); }
    // A file sent and not yet verified.
    bool verifying() const { return verify_.has_value(); }
    // Nothing waits on the editor's side: no read running or due, no edit or
    // switch waiting to leave.
    bool settled() const {
        return reads_.empty() && !readback_ && batcher_.pending().empty() && compare_outbox_.empty() &&
               !preview_waiting_;
    }
    // A preview's change waits for its 15 ms to pass.
    bool preview_waiting() const { return preview_waiting_; }
    // When the read that checks the last edits is due (tick() posts it then).
    std::optional<Clock::time_point> readback_due() const {
        return readback_ ? std::optional(readback_->first) : std::nullopt;
    }

    // Edits. False when nothing was written (area absent, comparing, no change
    // possible). `label` names the change in the history.
    bool set_param(std::string_view area_id, const params::Param& param, int32_t value);
    bool set_name(std::string_view area_id, const std::string& name);
    bool undo();
    bool redo();
    // Whether undo and redo can act now: a step waits, and the sound itself
    // shows (not Compare's sound, nor an audition's).
    bool can_undo() const { return !frozen() && history_.undo_step(); }
    bool can_redo() const { return !frozen() && history_.redo_step(); }
    void set_compare(bool on);

    // Auditioning: `program` (its program areas) goes to the unit as a verified
    // load that sends only the bytes differing from what the unit holds, while
    // the current sound waits aside; no edits until it ends. Auditioning
    // another program switches from this one. False when the program holds no
    // program area.
    // With `known`, bytes of `program` that are not known there are neither
    // sent nor shown (a variation of a sound read only in part).
    bool audition(const params::ProgramImage& program, std::string label, const Known* known = nullptr);
    // Back to the sound that waited aside (again only the differing bytes).
    void end_audition();
    // The auditioned program becomes the current sound, as a load does:
    // history and Compare start afresh.
    void keep_audition();
    // The auditioned program becomes the current sound as one edit: one
    // undo step (named `label`) goes back to the sound that waited aside.
    // Bytes of that sound that were never known are not part of the step (an
    // undo never sends them). `unsaved`: the kept sound is unsaved work (a
    // variation); otherwise it replaces the work, as a load does (a program
    // kept from the library, after the guard asked).
    // `origin`: where the kept program came from (see origin()).
    void keep_audition_as_edit(const std::string& label, bool unsaved = true, std::string origin = {});
    // Auditioning that follows a moving choice (a slider between two sounds):
    // the unit follows `program` with at most one message per area every
    // 15 ms, carrying only the bytes that changed; the read that checks it
    // follows once it stops moving. Starts an audition when none runs.
    bool preview(const params::ProgramImage& program, std::string label, const Known* known = nullptr);

    // While something else reads the unit program by program (a backup),
    // nothing of the sound may reach it: every write (edits, undo, redo,
    // Compare, auditions, selects, loads) and the user's Read are refused with
    // `why` as the status. Notes are not the sound's and still play. Edits
    // still waiting leave before the hold; no check read is posted during it.
    void hold_writes(std::string why);
    void release_writes();
    bool writes_held() const { return !held_.empty(); }

    // Transfers.
    void connect();
    // The user's Read: ignored while a read runs.
    void read();
    // Chooses the program the menus show without selecting it yet.
    void choose(unsigned bank, unsigned program);
    // Sends the chosen program's select; the read 350 ms later fetches it.
    void select();
    // Previous / next program, wrapping over all 512; selects when connected.
    void step(int delta);
    // Reads the file, keeps its program data, sends it when connected.
    // `verified`: the status once the check finds the unit holding it
    // (empty: the file's own).
    void load(const std::filesystem::path& path, std::string verified = {});
    // Writes the edited sound (also while comparing).
    void save(const std::filesystem::path& path);
    // The program areas as a file would hold them (the edited sound).
    params::ProgramImage edited_sound() const;

    // Once per frame: the read-back slot, the edit flush, waiting switches.
    void tick();
    // One event of the worker.
    void handle(const midi::MidiEvent& event);

    // Whole sounds worth keeping a copy of, oldest first, handed over once:
    // every read of the unit that brought the whole program (not the editor's
    // own checks), every load and every save. `source` is the program's label
    // ("E05") for a read, "file" otherwise.
    struct Copy {
        params::ProgramImage program;
        std::string source;
        bool from_unit = false;
    };
    std::vector<Copy> take_copies() { return std::exchange(copies_, {}); }

    // Tests set up an image without the unit; never used by the editor.
    params::ProgramImage& image_for_test() { return image_; }

private:
    struct PendingRead {
        uint64_t id = 0;
        uint64_t writes_before = 0;  // the last write posted before it
        uint64_t switches_before = 0;  // switches of the whole sound when it was posted
        bool own_check = false;      // a read-back of the editor's own sends
        bool keeps_copy = false;     // the user's read, or one after connecting or selecting
        bool connecting = false;     // the read after connecting
        bool user = false;           // the user's Read
        std::set<std::string> areas;  // a check of these areas only; empty: every area
    };
    // Bytes a file carried, by area: -1 where the file carried nothing or the
    // user changed the byte since.
    using Expected = std::unordered_map<std::string, std::vector<int>>;
    struct Verify {
        uint64_t write = 0;   // the load's send
        uint64_t read = 0;    // the read that checks it (0: not posted yet)
        Expected expected;
        std::string left_out;  // what was left out of the file and what it lacks, said after the check
        std::string verified;  // the status when it holds; empty: the file's
    };
    enum class ReadWhy { user, connected, check, selected };
    // On connecting with unsaved work: the work waits aside, kept as a copy.
    void meet_unit();
    // The connecting read ended: when the unit holds the work, nothing to choose.
    void met_unit();

    // Writes bytes into the image as an edit: history, marks, queue.
    bool write_edit(std::string_view area_id, size_t offset, const std::vector<uint8_t>& bytes,
                    std::string_view name, bool replace);
    // Into the image (what fits) and the edit queue; known, marked unsent.
    void queue(std::string_view area_id, size_t offset, const std::vector<uint8_t>& bytes, bool replace);
    void put(std::string_view area_id, size_t offset, const std::vector<uint8_t>& bytes);
    void mark(uint32_t address, size_t length, uint64_t write);
    void forget_expected(std::string_view area_id, size_t offset, size_t length);
    uint64_t post_writes(std::vector<midi::Bytes> messages, uint64_t pause_ms);
    // `areas`: a check that asks for these areas only (none: every area).
    void post_read(ReadWhy why, uint64_t after_write = 0, std::set<std::string> areas = {});
    // The areas the messages write to.
    std::set<std::string> areas_of(const std::vector<midi::Bytes>& messages) const;
    // Posts a switch that is complete as it leaves, and the check of the
    // areas it writes right behind it; the write's number.
    uint64_t post_switch(std::vector<midi::Bytes> messages, uint64_t pause_ms);
    // The check of a switch's write: at once, of `areas`.
    void check_switch(uint64_t write, std::set<std::string> areas);
    void on_data(const midi::Data& data);
    void on_read_done(const midi::ReadDone& done);
    void lost_connection();
    void another_sound(bool loaded);
    // The edits waiting leave (see EditBatcher); the write that carried
    // them, 0 when none left.
    uint64_t flush(bool now_anyway = false);
    // `areas`: the check may ask for these only; none: every area.
    // `for_select`: the read after a select.
    void arm_readback(std::chrono::milliseconds after, uint64_t write, const std::set<std::string>& areas = {},
                      bool for_select = false);
    // Edits and switches still waiting leave now (before a send that must follow them).
    void send_waiting();
    // After an undo or redo: the flush that carries the step is checked at once.
    void stepped();
    void bump(std::string_view area_id);
    void learn(const std::string& area_id, size_t offset, size_t length);


    std::shared_ptr<const params::ParamMap> map_;
    Post post_;
    Now now_;
    params::ProgramImage image_;
    std::unordered_map<std::string, uint64_t> generations_;
    // Per byte of each area: 1 where a byte came (a reply, a file, an edit).
    Known known_;
    // Per byte of each area: the write that last carried it to the unit;
    // `unsent` while it waits in the queue.
    static constexpr uint64_t unsent = UINT64_MAX;
    std::unordered_map<std::string, std::vector<uint64_t>> marks_;
    StatusLine status_{StatusKind::plain, "Looking for the JD-Xi…"};
    bool edited_ = false;
    // origin(): the text, and the slot the unit's Setup named when the sound
    // came in (another slot since means another sound).
    struct Origin {
        std::string text;
        std::optional<std::pair<unsigned, unsigned>> slot;
    };
    Origin origin_;
    void set_origin(std::string text);
    // Count of changes of the whole sound on the unit (a select, a load, an
    // audition's switch, Compare): a read that one overtook holds parts of two
    // sounds and is neither kept as a copy nor Compare's reference.
    uint64_t switches_ = 0;
    std::optional<std::string> connected_;
    Link link_ = Link::looking;
    std::string port_;
    midi::EditBatcher batcher_;
    uint64_t last_write_ = 0;
    uint64_t last_read_ = 0;
    std::deque<PendingRead> reads_;
    // The read-back slot: when, and the write it checks; what it asks for
    // (every area, unless only checks of some areas armed it).
    std::optional<std::pair<Clock::time_point, uint64_t>> readback_;
    bool readback_whole_ = false;
    bool readback_select_only_ = false;  // armed by a select and nothing else
    std::set<std::string> readback_areas_;
    // Switches whose check was posted with them: their Sent arms nothing.
    std::set<uint64_t> checked_at_once_;
    bool step_waits_ = false;  // the next flush carries an undo or redo step
    std::optional<Verify> verify_;
    // The current read's replies, for the reference of Compare.
    uint64_t replies_read_ = 0;
    params::ProgramImage replies_;
    // Per byte: 0 nothing came, 1 came, 2 came but older than the image's byte.
    std::unordered_map<std::string, std::vector<uint8_t>> reply_known_;
    unsigned bank_ = 0;
    unsigned program_ = 0;
    uint64_t select_write_ = 0;
    // A program chosen in the menus and not selected yet, and the program
    // the unit held then (a read that finds the unit still holding it leaves
    // the choice in the menus).
    bool choice_waits_ = false;
    std::optional<std::pair<unsigned, unsigned>> unit_at_choice_;
    History history_;
    // Compare: the sound as last read, loaded or selected; while comparing,
    // the edited program areas kept aside and the switches waiting for the
    // queued edits to leave first.
    std::optional<params::ProgramImage> compare_reference_;
    std::optional<params::ProgramImage> compare_edits_;
    // Which of their bytes are known (known_ when each was taken).
    Known compare_reference_known_;
    Known compare_edits_known_;
    std::vector<std::vector<midi::Bytes>> compare_outbox_;
    // While auditioning: the current sound's program areas and what of them was known.
    struct Audition {
        std::string label;
        params::ProgramImage aside;
        Known aside_known;
        bool aside_edited = false;
        // Started while a select was on its way: what waits aside is the
        // program before it, not the one the unit holds now. Going back
        // selects the program again.
        bool reselect = false;
        // The last check's finding: whether the unit held the audition.
        std::optional<bool> held;
        // Not an audition the user asked for: the unit's own sound, met on
        // connecting while the work waits aside.
        bool meeting = false;
        bool kept_copy = false;  // the work went into the copies
        // What was asked to play (a kept audition is Compare's stored sound as
        // asked, as a load's is the file, whatever the unit took of it).
        params::ProgramImage program;
    };
    std::optional<Audition> audition_;
    // While previewing: what the unit was last sent (a byte never known holds
    // a value no byte can have), and when; the image holds where it goes.
    std::optional<params::ProgramImage> preview_sent_;
    // Which bytes of the preview's target are known (empty: all of them).
    Known preview_known_;
    Clock::time_point preview_flushed_{};
    bool preview_waiting_ = false;
    // Sends what the preview's target differs in from what was sent last:
    // when 15 ms have passed, or at once with `now_anyway`.
    void flush_preview(bool now_anyway);
    void kept_verified_text();
    // What a kept audition says once no check is on its way.
    void kept_status(const std::string& label, std::optional<bool> held);
    // The program areas of `program` the map knows at their size; nothing when
    // there are none. Otherwise an audition runs from now on (Compare off).
    std::optional<params::ProgramImage> begin_audition(const params::ProgramImage& program, std::string label,
                                                       const Known* known);
    // The image's program areas as the unit holds them as far as the copy
    // knows: unknown bytes (and areas never read) hold 0x80.
    params::ProgramImage unit_as_known(const params::ProgramImage& areas_of) const;
    std::vector<Copy> copies_;
    // Areas the way back from an audition made unknown again (the sound never
    // had them): the editor's own checks do not teach them, only a read of
    // the user's, after connecting or after a select.
    std::set<std::string> forgotten_;
    // Why writes are refused (empty: they are not).
    std::string held_;
    // True (and says why) while writes are held.
    bool refused();
    // Queues a copy of `sound` when it holds every program area whole by `known`.
    // False when it was not whole.
    bool keep_copy(const params::ProgramImage& sound, const Known& known, std::string source, bool from_unit);
    // Comparing or auditioning: the image shows another sound than the one edited.
    bool frozen() const { return comparing() || audition_.has_value(); }
    // Puts `to`'s program areas into the image (with what of them is known)
    // and sends the bytes the unit holds otherwise; checks them by a read.
    void switch_to(const params::ProgramImage& to, const Known* to_known, std::string verified);
};

}  // namespace model
