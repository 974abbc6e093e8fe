#include "midi/midi_link.hpp"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>

#include "midi/sysex_assembler.hpp"
#include "midi/worker_inbox.hpp"
#include "params/sysex.hpp"
#include "util/fatal.hpp"
#include "util/thread_name.hpp"

namespace midi {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Between commands the worker sleeps until a command or the unit's bytes ring
// its bell; it looks at the retries and at the unit's connection this often.
constexpr milliseconds idle_wait{500};
// While the unit is not connected, the worker tries to connect this often.
constexpr milliseconds rejoin_interval{2000};
// How long a unit that has not answered a read's first area gets to answer a
// request for the next one before it counts as silent.
constexpr milliseconds probe_wait{300};
constexpr milliseconds read_slice{20};
constexpr milliseconds reply_wait{500};
constexpr int read_attempts = 3;
constexpr size_t send_report_from = 5;
constexpr size_t send_report_every = 8;

std::string count_text(const char* what, size_t i, size_t n) {
    return std::string(what) + "\u2026 " + std::to_string(i) + " / " + std::to_string(n);
}

// How far an attempt to connect got; a retry reports its outcome only when
// this differs from what was reported last.
enum class Reach { untried, no_system, no_unit, open_failed, connected };
enum class Report { always, changes };

struct Attempt {
    Reach reach;
    MidiEvent event;  // what the owner is told
};

// Thrown out of a transfer that finds the unit's connection lost: the worker's
// loop drops the connection and reports it.
struct ConnectionLost {
    Loss loss;
};

class MidiWorker {
public:
    MidiWorker(std::shared_ptr<MidiSystem> system, std::shared_ptr<WorkerInbox> inbox,
               util::Receiver<MidiCommand> commands, util::Sender<MidiEvent> events, MidiLink::WakeUp wake_up,
               std::shared_ptr<ThruShared> thru)
        : system_(std::move(system)),
          commands_(std::move(commands)),
          events_(std::move(events)),
          wake_up_(std::move(wake_up)),
          inbox_(std::move(inbox)),
          thru_(system_, std::move(thru), outlet_, Clock::now()) {}

    void run() {
        util::name_this_thread("jdxi-midi");
        connect(Report::always);
        for (;;) {
            // Every waiting command before sleeping: the bell that announced
            // them may have been taken during a transfer.
            while (auto command = next_command())
                guarded([&] { std::visit([this](auto& c) { handle(c); }, *command); });
            if (closed_ && queued_.empty()) break;
            const auto now = Clock::now();
            thru_.retry(now);
            if (!output_ && now - last_attempt_ >= rejoin_interval) connect(Report::changes);
            guarded([&] { listen(Clock::now() + idle_wait); });
        }
        input_.reset();
        thru_.close();
        outlet_->set(nullptr);
        output_.reset();
    }

private:
    // Commands taken from the queue but not yet carried out come first.
    std::optional<MidiCommand> next_command() {
        take_commands();
        if (queued_.empty()) return std::nullopt;
        MidiCommand command = std::move(queued_.front());
        queued_.pop_front();
        return command;
    }

    void take_commands() {
        for (;;) {
            auto command = commands_.try_recv();
            if (!command) {
                if (command.disconnected()) closed_ = true;
                return;
            }
            if (auto* read = std::get_if<Read>(&*command); read && read->check) absorb_waiting_check(*read);
            queued_.push_back(std::move(*command));
        }
    }

    // A check that has not begun is taken into the later `check`.
    void absorb_waiting_check(Read& check) {
        const auto waiting = std::ranges::find_if(queued_, [](const MidiCommand& c) {
            const auto* read = std::get_if<Read>(&c);
            return read && read->check;
        });
        if (waiting == queued_.end()) return;
        std::vector<ReadRequest> both = std::move(std::get<Read>(*waiting).requests);
        queued_.erase(waiting);
        for (auto& request : check.requests)
            if (std::ranges::find(both, request) == both.end()) both.push_back(std::move(request));
        std::ranges::stable_sort(both, {}, [](const ReadRequest& r) { return r.address.linear(); });
        check.requests = std::move(both);
    }

    // During a Read: sends without a pause waiting at the head of the queue go
    // out now, so an edit reaches the unit between two requests instead of
    // after the whole read.
    void overtake() {
        while (overtaking_waits()) {
            Send command = std::move(std::get<Send>(queued_.front()));
            queued_.pop_front();
            handle(command);
        }
    }

    void post(MidiEvent event) {
        if (events_.send(std::move(event)) && wake_up_) wake_up_();
    }

    // Takes what the unit's input callback left in the inbox: its bytes are
    // assembled into complete messages.
    void pump() {
        while (auto after_loss = inbox_->unit_bytes.pop(packet_)) {
            if (*after_loss) assembler_.reset();
            assembler_.feed(packet_, incoming_);
        }
    }

    // Waits until `deadline`, taking the unit's messages as they come.
    void pause_until(Clock::time_point deadline) {
        pump();
        while (inbox_->bell.wait_until(deadline)) pump();
        pump();
    }

    // Waits up to `slice` for one complete message from the unit.
    std::optional<Bytes> receive(milliseconds slice) {
        const auto deadline = Clock::now() + slice;
        for (;;) {
            pump();
            if (!incoming_.empty()) {
                Bytes message = std::move(incoming_.front());
                incoming_.pop_front();
                return message;
            }
            const bool rung = inbox_->bell.wait_until(deadline);
            pump();
            if (!rung && incoming_.empty()) return std::nullopt;
            // The ring may have been a send that goes out at once: the caller
            // looks at the queue.
            if (rung && incoming_.empty() && overtaking_waits()) return std::nullopt;
        }
    }

    bool overtaking_waits() {
        take_commands();
        if (queued_.empty()) return false;
        const auto* send = std::get_if<Send>(&queued_.front());
        return send && send->pause_ms == 0;
    }

    // One message as one packet; false when no output is open or the system
    // rejects it. Ends the transfer when the unit's connection is lost.
    bool send(std::span<const uint8_t> message) {
        const bool sent = output_ && output_->send(message);
        pump();
        check_connection();
        return sent;
    }

    // Data the unit sends on its own; returns at the first ring of the bell.
    void listen(Clock::time_point deadline) {
        pump();
        if (incoming_.empty()) {
            inbox_->bell.wait_until(deadline);
            pump();
        }
        for (; !incoming_.empty(); incoming_.pop_front())
            if (auto dt1 = params::parse_data_set(incoming_.front()))
                post(Data{dt1->address, std::move(dt1->data), 0, last_write_});
        check_connection();
    }

    // Throws ConnectionLost when the unit's connection was lost from outside.
    void check_connection() {
        if (!output_) return;  // the input is open exactly when the output is
        const Loss loss = std::max(input_->lost(), output_->lost());
        if (loss != Loss::none) throw ConnectionLost{loss};
    }

    // Runs a step (a command, listening); one that finds the unit's
    // connection lost ends there, and the owner hears why.
    template <class Step>
    void guarded(Step step) {
        try {
            step();
        } catch (const ConnectionLost& lost) {
            disconnect();
            last_attempt_ = Clock::now();  // the first retry comes one interval later
            const bool system = lost.loss == Loss::system;
            reach_ = system ? Reach::no_system : Reach::no_unit;
            post(Disconnected{system ? server_stopped_text : unit_gone_text});
        }
    }

    // Once the input is closed its callback no longer runs: what it left
    // behind belongs to the old connection.
    void disconnect() {
        outlet_->set(nullptr);
        output_.reset();
        input_.reset();
        inbox_->unit_bytes.clear();
        assembler_.reset();
        incoming_.clear();
    }

    // A port that refused a message is not trusted with the next one: the
    // ports are closed and the unit is joined afresh, as after a loss from
    // outside (the retry reports Connected once it gets through).
    void refused() {
        disconnect();
        last_attempt_ = Clock::now();
        reach_ = Reach::no_unit;
    }

    // The retries while the unit is not connected report only a change of
    // outcome; starting and a Connect command are always answered.
    void connect(Report report) {
        disconnect();
        last_attempt_ = Clock::now();
        Attempt attempt = open_unit();
        if (report == Report::always || attempt.reach != reach_) post(std::move(attempt.event));
        reach_ = attempt.reach;
    }

    Attempt open_unit() {
        auto in_client = system_->create_client("Synthdesk");
        auto out_client = in_client ? system_->create_client("Synthdesk") : nullptr;
        if (!in_client || !out_client) return {Reach::no_system, Error{no_midi_text}};
        const auto source = first_unit_port(in_client->source_names());
        const auto destinations = out_client->destination_names();
        const auto destination = first_unit_port(destinations);
        if (!source || !destination) return {Reach::no_unit, NotFound{}};
        const std::string name = destinations[*destination].value_or("");

        auto input = in_client->open_input(*source, "jdxi-in", unit_input_filter, UnitInputFeed(inbox_));
        auto output = out_client->open_output(*destination, "jdxi-out");
        if (!input.connection || !output.connection) {
            // Whatever did open is closed before the owner hears of the failure.
            const std::string text = !input.connection ? "Could not open the input: " + input.error
                                                       : "Could not open the output: " + output.error;
            input.connection.reset();
            output.connection.reset();
            disconnect();
            return {Reach::open_failed, Error{text}};
        }
        output_ = std::move(output.connection);
        input_ = std::move(input.connection);
        outlet_->set(output_.get());
        return {Reach::connected, Connected{name}};
    }

    void handle(const Connect&) { connect(Report::always); }

    void handle(const Send& command) {
        const size_t n = command.messages.size();
        // Whatever part of it left, the unit may hold it from now on.
        struct Count {
            uint64_t& last;
            uint64_t write;
            ~Count() { last = std::max(last, write); }
        } count{last_write_, command.write};
        for (size_t i = 1; i <= n; ++i) {
            if (!send(command.messages[i - 1])) {
                if (output_) refused();
                post(Error{not_connected_text});
                return;
            }
            if (n >= send_report_from && (i - 1) % send_report_every == 0) post(Progress{count_text("Sending", i, n)});
            if (command.pause_ms != 0) pause_until(Clock::now() + milliseconds(command.pause_ms));
        }
        // A numbered write is always reported, so its owner knows it left;
        // an unnumbered one only when it was long enough to show progress.
        if (n >= send_report_from || command.write != 0) post(Sent{n, command.write});
    }

    void handle(const Read& command) {
        if (!output_) {
            post(Error{not_connected_text});
            return;
        }
        const auto started = Clock::now();
        const size_t n = command.requests.size();
        std::vector<std::string> missing, spoiled;
        bool silent = false;
        heard_ = false;
        asked_.clear();
        bool asked_already = false;  // the request of area k left with the reply before it
        for (size_t k = 1; k <= n; ++k) {
            const ReadRequest& request = command.requests[k - 1];
            overtake();
            // A check is quick and says what it found at its end.
            if (!command.check) post(Progress{count_text("Reading", k, n)});
            // The next request leaves in the cycle this one's reply comes in,
            // where the output can do that.
            const bool chained = k < n && chain(command.requests[k], request);
            const auto got = read_area(request, command.id, asked_already);
            asked_already = chained && output_ && output_->disarm();
            if (got != Got::all) missing.push_back(request.label);
            if (got == Got::spoiled) spoiled.push_back(request.label);
            // Nothing at all since the read began: a unit that does not answer
            // is told at once, not after every area's attempts. One quick
            // request for the next area tells it from an area it leaves out.
            if (!heard_ && k < n && !answers(command.requests[k], command.id)) {
                silent = true;
                for (size_t rest = k; rest < n; ++rest) missing.push_back(command.requests[rest].label);
                break;
            }
        }
        asked_.clear();
        const std::chrono::duration<float> elapsed = Clock::now() - started;
        post(ReadDone{std::move(missing), std::move(spoiled), silent, elapsed.count(), command.id});
    }

    // A reply is as old as the first request for its area in this read; data
    // outside the areas asked for is the unit's own.
    Data tagged(uint32_t address, Bytes data, uint64_t read) const {
        for (const auto& a : asked_)
            if (address >= a.start && address < a.end) return Data{address, std::move(data), read, a.writes_before};
        return Data{address, std::move(data), 0, last_write_};
    }

    // How much of an area a read brought: all of it (replies starting inside
    // the area covered all of its bytes within one attempt; late replies of an
    // earlier attempt count towards the current one, bytes that come twice
    // count once), or not all and some reply for it failed its checksum, or
    // not all and nothing spoiled.
    enum class Got { all, spoiled, short_of };

    // Whether the unit answers a single request for the area within
    // `probe_wait`; what it answers goes to the owner as a read's reply would.
    bool answers(const ReadRequest& request, uint64_t read) {
        const uint32_t start = request.address.linear();
        asked_.push_back({start, uint64_t(start) + request.size, last_write_});
        send(params::data_request(request.address, request.size));
        const auto deadline = Clock::now() + probe_wait;
        for (auto now = Clock::now(); now < deadline && !heard_; now = Clock::now()) {
            auto message = receive(std::min(read_slice, std::chrono::ceil<milliseconds>(deadline - now)));
            if (!message) continue;
            heard_ = true;
            if (auto dt1 = params::parse_data_set(*message)) post(tagged(dt1->address, std::move(dt1->data), read));
        }
        return heard_;
    }

    // Arms the request for the area after the one being read, to leave with
    // the last part of its reply; the next area's replies belong to this
    // read from now on.
    bool chain(const ReadRequest& next, const ReadRequest& now) {
        const uint32_t start = now.address.linear();
        if (!output_ || !output_->arm_after_reply(params::data_request(next.address, next.size), start,
                                                  start + now.size))
            return false;
        const uint32_t next_start = next.address.linear();
        asked_.push_back({next_start, uint64_t(next_start) + next.size, last_write_});
        return true;
    }

    // `asked_already`: the first request left before (chained to the reply before).
    Got read_area(const ReadRequest& request, uint64_t read, bool asked_already = false) {
        const uint32_t start = request.address.linear();
        const uint64_t end = uint64_t(start) + request.size;
        const Bytes rq1 = params::data_request(request.address, request.size);
        asked_.push_back({start, end, last_write_});
        bool spoiled = false;
        for (int attempt = 0; attempt < read_attempts; ++attempt) {
            if (attempt > 0 || !asked_already) send(rq1);  // a failure shows as a timeout
            const auto deadline = Clock::now() + reply_wait;
            std::vector<bool> arrived(request.size, false);
            uint64_t received = 0;
            for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
                const auto left = std::chrono::ceil<milliseconds>(deadline - now);
                overtake();
                auto message = receive(std::min(read_slice, left));
                if (!message) continue;
                auto dt1 = params::parse_data_set(*message);
                heard_ = true;
                if (!dt1) {
                    if (auto at = params::spoiled_data_set(*message); at && *at >= start && *at < end) spoiled = true;
                    continue;
                }
                const uint32_t address = dt1->address;
                const size_t length = dt1->data.size();
                post(tagged(address, std::move(dt1->data), read));
                if (address >= start && address < end) {
                    for (uint64_t a = address; a < std::min<uint64_t>(end, uint64_t(address) + length); ++a)
                        if (!arrived[a - start]) {
                            arrived[a - start] = true;
                            ++received;
                        }
                    if (received >= request.size) return Got::all;
                }
            }
        }
        return spoiled ? Got::spoiled : Got::short_of;
    }

    void handle(const SetThru& command) { thru_.choose(command.port_name, Clock::now()); }

    std::shared_ptr<MidiSystem> system_;
    util::Receiver<MidiCommand> commands_;
    util::Sender<MidiEvent> events_;
    MidiLink::WakeUp wake_up_;
    std::shared_ptr<WorkerInbox> inbox_;  // shared with the input callbacks
    std::unique_ptr<OutputConnection> output_;  // the worker sends; thru forwards through outlet_
    std::shared_ptr<ThruOutlet> outlet_ = std::make_shared<ThruOutlet>();
    std::unique_ptr<InputConnection> input_;
    SysExAssembler assembler_;
    std::deque<Bytes> incoming_;  // complete messages from the unit, oldest first
    std::deque<MidiCommand> queued_;  // taken from the queue, not yet carried out
    bool closed_ = false;              // the owner closed the queue
    uint64_t last_write_ = 0;          // the highest Send::write sent so far
    struct Asked {
        uint32_t start;
        uint64_t end;
        uint64_t writes_before;
    };
    std::vector<Asked> asked_;  // the areas the running read asked for
    bool heard_ = false;        // the unit sent something since the running read began
    Bytes packet_;
    ThruPort thru_;
    Clock::time_point last_attempt_;  // of connecting to the unit
    Reach reach_ = Reach::untried;    // the outcome last reported
};

}  // namespace

MidiLink::MidiLink(std::shared_ptr<MidiSystem> system, WakeUp wake_up)
    : inbox_(std::make_shared<WorkerInbox>()), thru_(std::make_shared<ThruShared>()) {
    auto [command_sender, command_receiver] = util::make_channel<MidiCommand>();
    auto [event_sender, event_receiver] = util::make_channel<MidiEvent>();
    auto [finished_sender, finished_receiver] = util::make_channel<Finished>();
    commands_ = std::move(command_sender);
    events_ = std::move(event_receiver);
    finished_ = std::move(finished_receiver);
    auto worker = std::make_unique<MidiWorker>(std::move(system), inbox_, std::move(command_receiver),
                                               std::move(event_sender), std::move(wake_up), thru_);
    try {
        std::thread([worker = std::move(worker), finished = std::move(finished_sender)]() mutable {
            worker->run();
            worker.reset();  // the last of the worker's ports and clients go here
            finished.close();
        }).detach();
    } catch (const std::system_error&) {
        util::fatal("midi thread");
    }
}

MidiLink& MidiLink::operator=(MidiLink&& other) noexcept {
    if (this != &other) {
        hang_up();
        inbox_ = std::move(other.inbox_);
        commands_ = std::move(other.commands_);
        events_ = std::move(other.events_);
        finished_ = std::move(other.finished_);
        thru_ = std::move(other.thru_);
    }
    return *this;
}

MidiLink::~MidiLink() { hang_up(); }

void MidiLink::hang_up() {
    commands_.close();
    if (inbox_) inbox_->bell.ring();
}

bool MidiLink::post(MidiCommand command) {
    if (!commands_.send(std::move(command))) return false;
    inbox_->bell.ring();
    return true;
}

bool MidiLink::close(std::chrono::milliseconds limit) {
    hang_up();
    return finished_.recv_for(limit).disconnected();
}

std::vector<MidiEvent> MidiLink::drain() {
    std::vector<MidiEvent> events;
    while (auto e = events_.try_recv()) events.push_back(std::move(*e));
    return events;
}

std::optional<MidiEvent> MidiLink::try_event() { return std::move(events_.try_recv().value); }

std::optional<MidiEvent> MidiLink::recv_event_for(std::chrono::milliseconds timeout) {
    return std::move(events_.recv_for(timeout).value);
}

}  // namespace midi
