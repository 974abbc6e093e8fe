#pragma once
// Helpers shared by the MIDI tests: byte literals, waiting for a condition, and
// collecting a worker's events.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "midi/midi_link.hpp"

namespace midi_test {

using midi::Bytes;
using Clock = std::chrono::steady_clock;

inline Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list) b.push_back(uint8_t(v));
    return b;
}

// Polls `done` until it holds or `limit` passes; true when it held.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Messages handed to a destination, in order, readable from the test thread.
class Recorder {
public:
    void add(std::span<const uint8_t> m) {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(m.begin(), m.end());
    }
    std::vector<Bytes> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Bytes> messages_;
};

// Events until one of type T (included); fails the test on a 10 s silence.
template <class T>
std::vector<midi::MidiEvent> events_until(midi::MidiLink& link) {
    std::vector<midi::MidiEvent> events;
    for (;;) {
        auto e = link.recv_event_for(std::chrono::seconds(10));
        if (!e) {
            ADD_FAILURE() << "no event within 10 s";
            return events;
        }
        events.push_back(std::move(*e));
        if (std::holds_alternative<T>(events.back())) return events;
    }
}

template <class T>
std::optional<T> next_as(midi::MidiLink& link, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto e = link.recv_event_for(limit);
    if (!e || !std::holds_alternative<T>(*e)) return std::nullopt;
    return std::get<T>(std::move(*e));
}

}  // namespace midi_test
