#pragma once
// A fixed-capacity queue of samples that never allocates after construction.
// Pushing onto a full ring drops the oldest sample, so after any sequence of
// pushes it holds the last `capacity` samples pushed (minus those popped).
#include <cstddef>
#include <vector>

namespace audio {

class SampleRing {
public:
    explicit SampleRing(size_t capacity) : buffer_(capacity) {}

    size_t capacity() const { return buffer_.size(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void push(float sample) {
        if (buffer_.empty()) return;
        size_t tail = head_ + size_;
        if (tail >= buffer_.size()) tail -= buffer_.size();
        buffer_[tail] = sample;
        if (size_ == buffer_.size()) {
            advance_head();
        } else {
            ++size_;
        }
    }

    // The oldest sample; the ring must not be empty.
    float pop() {
        const float sample = buffer_[head_];
        advance_head();
        --size_;
        return sample;
    }

    void clear() {
        head_ = 0;
        size_ = 0;
    }

    // Oldest first.
    std::vector<float> to_vector() const {
        std::vector<float> out;
        out.reserve(size_);
        for (size_t i = 0, at = head_; i < size_; ++i) {
            out.push_back(buffer_[at]);
            if (++at == buffer_.size()) at = 0;
        }
        return out;
    }

private:
    void advance_head() {
        if (++head_ == buffer_.size()) head_ = 0;
    }

    std::vector<float> buffer_;
    size_t head_ = 0;
    size_t size_ = 0;
};

}  // namespace audio
