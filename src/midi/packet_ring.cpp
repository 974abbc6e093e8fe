/*
 * Keeps each packet in a circular buffer as a four-byte header, holding its length and a loss
 * mark, followed by its bytes. head_ and tail_ keep growing and are masked only to index the
 * buffer, so tail_ - head_ is the fill level and equal counts mean empty. The producer copies a
 * packet in before its release store of tail_ publishes it; the consumer copies it out before its
 * release store of head_ gives the room back.
 */
#include "midi/packet_ring.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace midi {
namespace {
// Shares the header with the length, so a packet must be shorter than 2^31 bytes.
constexpr uint32_t after_loss_bit = 0x80000000u;
constexpr size_t header_size = sizeof(uint32_t);
}  // namespace

// Masking needs a power of two: a capacity of 100 gives 128 bytes and mask 127.
PacketRing::PacketRing(size_t capacity)
    : buffer_(std::bit_ceil(std::max<size_t>(capacity, 2 * header_size))), mask_(buffer_.size() - 1) {}

// Splits the copy at the buffer's end: with 128 bytes, four bytes at 126 fill 126 and 127, then 0
// and 1. Room must have been checked before.
void PacketRing::write(size_t at, std::span<const uint8_t> bytes) {
    const size_t start = at & mask_;
    const size_t first = std::min(bytes.size(), buffer_.size() - start);
    if (first) std::memcpy(buffer_.data() + start, bytes.data(), first);
    if (bytes.size() > first) std::memcpy(buffer_.data(), bytes.data() + first, bytes.size() - first);
}

void PacketRing::read(size_t at, uint8_t* into, size_t count) const {
    const size_t start = at & mask_;
    const size_t first = std::min(count, buffer_.size() - start);
    if (first) std::memcpy(into, buffer_.data() + start, first);
    if (count > first) std::memcpy(into + first, buffer_.data(), count - first);
}

bool PacketRing::push(std::span<const uint8_t> head, std::span<const uint8_t> tail) {
    const size_t size = head.size() + tail.size();
    const size_t at = tail_.load(std::memory_order_relaxed);
    const size_t used = at - head_.load(std::memory_order_acquire);
    // With 100 of 128 bytes used, a 24-byte packet just fits and a 25-byte one is refused.
    if (size >= after_loss_bit || header_size + size > buffer_.size() - used) {
        lost_ = true;
        return false;
    }
    // The mark stays pending through repeated refusals until a packet goes in.
    const uint32_t header = uint32_t(size) | (lost_ ? after_loss_bit : 0u);
    write(at, std::span(reinterpret_cast<const uint8_t*>(&header), header_size));
    write(at + header_size, head);
    write(at + header_size + head.size(), tail);
    tail_.store(at + header_size + size, std::memory_order_release);
    lost_ = false;
    return true;
}

std::optional<bool> PacketRing::pop(std::vector<uint8_t>& into) {
    const size_t at = head_.load(std::memory_order_relaxed);
    if (tail_.load(std::memory_order_acquire) == at) return std::nullopt;
    uint32_t header = 0;
    read(at, reinterpret_cast<uint8_t*>(&header), header_size);
    const size_t size = header & ~after_loss_bit;
    into.resize(size);
    read(at + header_size, into.data(), size);
    head_.store(at + header_size + size, std::memory_order_release);
    return (header & after_loss_bit) != 0;
}

bool PacketRing::has_room(size_t size) const {
    const size_t used = tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire);
    return size < after_loss_bit && header_size + size <= buffer_.size() - used;
}

size_t PacketRing::held_bytes() const {
    // head_ is loaded first: were tail_ older, the consumer could pass it meanwhile and the
    // unsigned difference would wrap.
    const size_t head = head_.load(std::memory_order_acquire);
    return tail_.load(std::memory_order_acquire) - head;
}

std::optional<size_t> PacketRing::front_size() const {
    const size_t at = head_.load(std::memory_order_relaxed);
    if (tail_.load(std::memory_order_acquire) == at) return std::nullopt;
    uint32_t header = 0;
    read(at, reinterpret_cast<uint8_t*>(&header), header_size);
    return header & ~after_loss_bit;
}

// The caller provides at least front_size() bytes; an empty ring leaves them untouched.
void PacketRing::pop_into(uint8_t* into) {
    const auto size = front_size();
    if (!size) return;
    const size_t at = head_.load(std::memory_order_relaxed);
    read(at + header_size, into, *size);
    head_.store(at + header_size + *size, std::memory_order_release);
}

void PacketRing::drop_front() {
    if (const auto size = front_size())
        head_.store(head_.load(std::memory_order_relaxed) + header_size + *size, std::memory_order_release);
}

void PacketRing::clear() { head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release); }

}  // namespace midi
