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

// Between commands the worker sleeps until a command, the unit's bytes or a
// thru message ring its bell; it looks at the thru retry this often.
constexpr milliseconds idle_wait{500};
constexpr milliseconds read_slice{20};
constexpr milliseconds reply_wait{500};
constexpr int read_attempts = 3;
constexpr size_t send_report_from = 5;
constexpr size_t send_report_every = 8;

std::string count_text(const char* what, size_t i, size_t n) {
    return std::string(what) + "\u2026 " + std::to_string(i) + " / " + std::to_string(n);
}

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
          thru_(system_, std::move(thru), inbox_, Clock::now()) {}

    void run() {
        util::name_this_thread("jdxi-midi");
        connect();
        for (;;) {
            // Every waiting command before sleeping: the bell that announced
            // them may have been taken during a transfer.
            auto command = commands_.try_recv();
            while (command) {
                std::visit([this](auto& c) { handle(c); }, *command);
                command = commands_.try_recv();
            }
            if (command.disconnected()) break;
            thru_.retry(Clock::now());
            listen(Clock::now() + idle_wait);
        }
        input_.reset();
        thru_.close();
        output_.reset();
    }

private:
    void post(MidiEvent event) {
        if (events_.send(std::move(event)) && wake_up_) wake_up_();
    }

    // Takes what the input callbacks left in the inbox: thru messages go to the
    // unit (dropped while no output is open), the unit's bytes are assembled
    // into complete messages.
    void pump() {
        while (inbox_->thru.pop(packet_))
            if (output_) output_->send(packet_);  // a rejected thru packet is not retried
        while (auto after_loss = inbox_->unit_bytes.pop(packet_)) {
            if (*after_loss) assembler_.reset();
            assembler_.feed(packet_, incoming_);
        }
    }

    // Waits until `deadline`, forwarding thru messages as they come.
    void pause_until(Clock::time_point deadline) {
        pump();
        while (inbox_->bell.wait_until(deadline)) pump();
        pump();
    }

    // Waits up to `slice` for one complete message from the unit, forwarding
    // thru messages meanwhile.
    std::optional<Bytes> receive(milliseconds slice) {
        const auto deadline = Clock::now() + slice;
        for (;;) {
            pump();
            if (!incoming_.empty()) {
                Bytes message = std::move(incoming_.front());
                incoming_.pop_front();
                return message;
            }
            if (!inbox_->bell.wait_until(deadline)) {
                pump();
                if (incoming_.empty()) return std::nullopt;
            }
        }
    }

    // One message as one packet; false when no output is open or the system rejects it.
    bool send(std::span<const uint8_t> message) {
        const bool sent = output_ && output_->send(message);
        pump();  // thru interleaves with long transfers message by message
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
            if (auto dt1 = params::parse_data_set(incoming_.front())) post(Data{dt1->address, std::move(dt1->data)});
    }

    // Once the input is closed its callback no longer runs: what it left
    // behind belongs to the old connection.
    void disconnect() {
        output_.reset();
        input_.reset();
        inbox_->unit_bytes.clear();
        assembler_.reset();
        incoming_.clear();
    }

    void connect() {
        disconnect();
        auto in_client = system_->create_client("Synthdesk");
        auto out_client = in_client ? system_->create_client("Synthdesk") : nullptr;
        if (!in_client || !out_client) {
            post(Error{no_midi_text});
            return;
        }
        const auto source = first_unit_port(in_client->source_names());
        const auto destinations = out_client->destination_names();
        const auto destination = first_unit_port(destinations);
        if (!source || !destination) {
            post(NotFound{});
            return;
        }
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
            post(Error{text});
            return;
        }
        output_ = std::move(output.connection);
        input_ = std::move(input.connection);
        post(Connected{name});
    }

    void handle(const Connect&) { connect(); }

    void handle(const Send& command) {
        const size_t n = command.messages.size();
        for (size_t i = 1; i <= n; ++i) {
            if (!send(command.messages[i - 1])) {
                post(Error{not_connected_text});
                return;
            }
            if (n >= send_report_from && (i - 1) % send_report_every == 0) post(Progress{count_text("Sending", i, n)});
            if (command.pause_ms != 0) pause_until(Clock::now() + milliseconds(command.pause_ms));
        }
        if (n >= send_report_from) post(Sent{n});
    }

    void handle(const Read& command) {
        if (!output_) {
            post(Error{not_connected_text});
            return;
        }
        const auto started = Clock::now();
        const size_t n = command.requests.size();
        std::vector<std::string> missing;
        for (size_t k = 1; k <= n; ++k) {
            const ReadRequest& request = command.requests[k - 1];
            post(Progress{count_text("Reading", k, n)});
            if (!read_area(request)) missing.push_back(request.label);
        }
        const std::chrono::duration<float> elapsed = Clock::now() - started;
        post(ReadDone{std::move(missing), elapsed.count()});
    }

    // True once replies starting inside the area covered all of its `size`
    // bytes within one attempt; late replies of an earlier attempt count
    // towards the current one. Bytes that come twice count once.
    bool read_area(const ReadRequest& request) {
        const uint32_t start = request.address.linear();
        const uint64_t end = uint64_t(start) + request.size;
        const Bytes rq1 = params::data_request(request.address, request.size);
        for (int attempt = 0; attempt < read_attempts; ++attempt) {
            send(rq1);  // a failure shows as a timeout
            const auto deadline = Clock::now() + reply_wait;
            std::vector<bool> arrived(request.size, false);
            uint64_t received = 0;
            for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
                const auto left = std::chrono::ceil<milliseconds>(deadline - now);
                auto message = receive(std::min(read_slice, left));
                if (!message) continue;
                auto dt1 = params::parse_data_set(*message);
                if (!dt1) continue;
                const uint32_t address = dt1->address;
                const size_t length = dt1->data.size();
                post(Data{address, std::move(dt1->data)});
                if (address >= start && address < end) {
                    for (uint64_t a = address; a < std::min<uint64_t>(end, uint64_t(address) + length); ++a)
                        if (!arrived[a - start]) {
                            arrived[a - start] = true;
                            ++received;
                        }
                    if (received >= request.size) return true;
                }
            }
        }
        return false;
    }

    void handle(const SetThru& command) { thru_.choose(command.port_name, Clock::now()); }

    std::shared_ptr<MidiSystem> system_;
    util::Receiver<MidiCommand> commands_;
    util::Sender<MidiEvent> events_;
    MidiLink::WakeUp wake_up_;
    std::shared_ptr<WorkerInbox> inbox_;  // shared with the input callbacks
    std::unique_ptr<OutputConnection> output_;  // only the worker sends
    std::unique_ptr<InputConnection> input_;
    SysExAssembler assembler_;
    std::deque<Bytes> incoming_;  // complete messages from the unit, oldest first
    Bytes packet_;
    ThruPort thru_;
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
