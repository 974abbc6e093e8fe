/*
 * Passes values between threads through one state block that both ends share and the last of them
 * frees. send() queues a value and wakes the receiver; the three receive calls differ in how long
 * they wait, and take_locked() then decides the result. Closing an end, by close(), destruction or
 * being assigned over, clears its alive flag for good. Default-made and moved-from ends hold no
 * state and behave as closed.
 */
#pragma once
// An unbounded FIFO queue with exactly one owner at each end. Either end can
// tell when the other one is gone: the receiver sees "sender gone" once the
// queue is drained, the sender sees "receiver gone" as a failed send.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace util {

// `empty` comes from try_recv() and `timeout` from recv_for(), both with the sender still there;
// `disconnected` means that no further value can come.
enum class RecvStatus { ok, empty, timeout, disconnected };

template <class T>
struct Recv {
    RecvStatus status = RecvStatus::empty;
    std::optional<T> value;

    explicit operator bool() const { return value.has_value(); }
    // Only for a result with status ok: dereferencing an empty optional is undefined.
    T& operator*() { return *value; }
    T* operator->() { return &*value; }
    bool disconnected() const { return status == RecvStatus::disconnected; }
};

namespace detail {
template <class T>
struct ChannelState {
    // Guards the queue and both flags; the ends touch them only while holding it.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            // Closes the old channel first, so its receiver learns that the sender is gone instead
            // of waiting on.
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // False when the receiver is gone (the value is dropped) or this end is empty.
    bool send(T value) {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        // One wake-up is enough, as a channel has a single receiver.
        state_->ready.notify_one();
        return true;
    }

    bool receiver_gone() const {
        if (!state_) return true;
        // A false answer may be outdated once the lock is released, while true stays true; the
        // result of send() is what counts.
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    explicit operator bool() const { return state_ != nullptr; }

    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->ready.notify_all();
        // Without the state a second close(), such as the destructor's, does nothing.
        state_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    Recv<T> try_recv() {
        if (!state_) return {RecvStatus::disconnected, std::nullopt};
        std::lock_guard lock(state_->mutex);
        return take_locked(RecvStatus::empty);
    }

    template <class Rep, class Period>
    Recv<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return {RecvStatus::disconnected, std::nullopt};
        std::unique_lock lock(state_->mutex);
        // The condition is tested before sleeping and after each wake-up, so a queued value
        // returns at once and a spurious wake-up is not taken for a result.
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || !state_->sender_alive; });
        return take_locked(RecvStatus::timeout);
    }

    // Blocks until a value arrives or the sender is gone.
    Recv<T> recv() {
        if (!state_) return {RecvStatus::disconnected, std::nullopt};
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || !state_->sender_alive; });
        // The wait ends only with a value or a gone sender, so this fallback status is not what
        // decides the result.
        return take_locked(RecvStatus::disconnected);
    }

    explicit operator bool() const { return state_ != nullptr; }

    void close() {
        if (!state_) return;
        // Declared outside the locked block, so unread values are destroyed after the mutex is
        // released and their destructors cannot block the sender.
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            // Nobody needs waking here, since send() never waits for the receiver.
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

private:
    // Call with the mutex held. The queue is looked at before the flag, so after two sends and a
    // close the receiver gets ok, ok and then disconnected.
    Recv<T> take_locked(RecvStatus when_none) {
        if (!state_->queue.empty()) {
            Recv<T> r{RecvStatus::ok, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return r;
        }
        if (!state_->sender_alive) return {RecvStatus::disconnected, std::nullopt};
        return {when_none, std::nullopt};
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    // This local reference ends with the return, leaving one owner at each end.
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace util
