#pragma once
// A preallocated ring of byte packets between one producer thread (a port
// layer callback, which may run in the audio engine's real-time thread) and
// one consumer thread (the worker). Pushing never allocates, locks or waits: a
// packet goes in whole or, when there is no room, not at all, and the next
// packet that does go in is marked as following a loss.
//
// Producers may follow one another (a connection closed, then another opened)
// as long as the first has stopped before the next starts; consumers likewise.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace midi {

class PacketRing {
public:
    // Room for `capacity` bytes (rounded up to a power of two), each packet
    // taking 4 bytes more than its length.
    explicit PacketRing(size_t capacity);
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    // Producer: `head` followed by `tail` as one packet. False when it did not fit.
    bool push(std::span<const uint8_t> head, std::span<const uint8_t> tail = {});

    // Producer: whether a packet of `size` bytes would fit now.
    bool has_room(size_t size) const;
    // Any thread: the bytes the ring holds now (headers included); 0 once the
    // consumer has taken everything pushed so far.
    size_t held_bytes() const;

    // Consumer: the oldest packet into `into` (replacing its content). Nothing
    // when the ring is empty; otherwise whether packets were lost just before it.
    std::optional<bool> pop(std::vector<uint8_t>& into);
    // Consumer, without allocating: the length of the oldest packet (nothing
    // when the ring is empty); then either copy it out and drop it, or drop it.
    std::optional<size_t> front_size() const;
    void pop_into(uint8_t* into);
    void drop_front();
    // Consumer: drops every packet in the ring now.
    void clear();

private:
    void write(size_t at, std::span<const uint8_t> bytes);
    void read(size_t at, uint8_t* into, size_t count) const;

    std::vector<uint8_t> buffer_;
    size_t mask_;
    // Monotonic byte counts: written by the producer, read by the consumer.
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) std::atomic<size_t> head_{0};
    bool lost_ = false;  // producer only
};

}  // namespace midi
