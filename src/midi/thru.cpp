/*
 * Forwards a second keyboard's channel messages to the unit and keeps that keyboard's input open.
 * ThruPort finds the chosen source and opens it with a callback that owns a ThruRouter; the router
 * rewrites the channel and passes the message to ThruOutlet, which sends it through the output set
 * at that moment. The message path shares only atomics with other threads; the port name's lock is
 * taken on opening and closing.
 */
#include "midi/thru.hpp"

#include <algorithm>
#include <string>
#include <thread>

#include "util/fatal.hpp"

namespace midi {

namespace {
constexpr uint8_t no_note = 255;
}

void ThruOutlet::set(OutputConnection* output) {
    // The store comes before the wait: forwards that start later load the new pointer, so only
    // those already counted must finish. Calling this from inside a forward would never return.
    output_.store(output);
    while (forwarding_.load() != 0) std::this_thread::yield();
}

bool ThruOutlet::forward(std::span<const uint8_t> message) {
    // Counted before the pointer is loaded; otherwise set could see zero while this thread still
    // held the old output.
    forwarding_.fetch_add(1);
    OutputConnection* output = output_.load();
    const bool sent = output && output->forward(message);
    forwarding_.fetch_sub(1);
    return sent;
}

ThruRouter::ThruRouter(std::shared_ptr<ThruShared> shared, std::shared_ptr<ThruOutlet> outlet)
    : shared_(std::move(shared)), outlet_(std::move(outlet)) {
    for (auto& channel : notes_) channel.fill(no_note);
}

void ThruRouter::route(std::span<const uint8_t> message) {
    if (message.empty()) return;
    const uint8_t status = message[0];
    if (status < 0x80 || status >= 0xF0) return;

    const uint8_t src = status & 0x0F;
    const uint8_t kind = status & 0xF0;
    const uint8_t target = shared_->channel.load(std::memory_order_relaxed);
    uint8_t out = target == keep_channel ? src : uint8_t(target & 0x0F);

    if (message.size() >= 3) {
        uint8_t& held = notes_[src][message[1] & 0x7F];
        const bool note_on = kind == 0x90 && message[2] != 0;
        const bool note_off = kind == 0x80 || (kind == 0x90 && message[2] == 0);
        if (note_on) {
            held = out;
        } else if (note_off) {
            // A note started on channel 0 ends there even if the target has since become 9;
            // without this it would keep sounding.
            if (held != no_note) out = held;
            held = no_note;
        }
    }

    // Channel messages are three bytes at most; a message the outlet cannot
    // take is dropped, and still counts as handled.
    std::array<uint8_t, 3> rechannelled{};
    // Two-byte messages such as program change go out with two bytes, without padding.
    const size_t size = std::min(message.size(), rechannelled.size());
    std::copy_n(message.begin(), size, rechannelled.begin());
    rechannelled[0] = uint8_t(kind | out);
    outlet_->forward(std::span(rechannelled).first(size));
    shared_->activity.fetch_add(1, std::memory_order_relaxed);
}

ThruPort::ThruPort(std::shared_ptr<MidiSystem> system, std::shared_ptr<ThruShared> shared,
                   std::shared_ptr<ThruOutlet> outlet, Clock::time_point start)
    : system_(std::move(system)), shared_(std::move(shared)), outlet_(std::move(outlet)), last_attempt_(start) {}

void ThruPort::choose(std::optional<std::string> port_name, Clock::time_point now) {
    chosen_ = std::move(port_name);
    open(now);
}

void ThruPort::retry(Clock::time_point now) {
    // A keyboard unplugged or a server that stopped: looked for again like a
    // port not found.
    if (connection_ && connection_->lost() != Loss::none) close();
    // A connection closed just above can be reopened in this same call, as last_attempt_ dates
    // from its opening.
    if (chosen_ && !connection_ && now - last_attempt_ > retry_interval) open(now);
}

void ThruPort::close() {
    connection_.reset();
    shared_->set_port_name({});
}

void ThruPort::open(Clock::time_point now) {
    close();
    // Set before anything can fail, so failed attempts are spaced by the retry interval too.
    last_attempt_ = now;
    if (!chosen_) return;
    // Every failure below is silent; the retry tries again.
    auto client = system_->create_client("Synthdesk thru");
    if (!client) return;
    const auto source = find_thru_source(*client, *chosen_);
    if (!source) return;
    // A new router per connection starts with no held notes; the callback's copy of the pointer
    // keeps it alive.
    auto router = std::make_shared<ThruRouter>(shared_, outlet_);
    auto opened = client->open_input(*source, "jdxi-thru", thru_input_filter,
                                     [router](std::span<const uint8_t> message) { router->route(message); });
    if (!opened.connection) return;
    connection_ = std::move(opened.connection);
    shared_->set_port_name(thru_display_name(*chosen_));
}

uint8_t default_part_channel(size_t part) {
    static constexpr std::array<uint8_t, 4> channels{0, 1, 2, 9};
    if (part >= channels.size()) util::fatal("part");
    return channels[part];
}

uint8_t part_channel(const params::ProgramImage& image, size_t part) {
    const uint8_t fallback = default_part_channel(part);
    const auto* area = image.get("part" + std::to_string(part));
    if (!area || area->empty()) return fallback;
    return (*area)[0];
}

}  // namespace midi
