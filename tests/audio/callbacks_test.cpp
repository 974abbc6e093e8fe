// The two stream callbacks and the handle's view of the shared state, driven
// directly with exact numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "support/allocation_guard.hpp"
#include "audio/monitor.hpp"

namespace audio {
namespace {

// Interleaved block of `frames` frames; sample(frame, channel).
template <class F>
std::vector<float> block(size_t frames, uint32_t channels, F sample) {
    std::vector<float> out(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = sample(f, c);
    return out;
}

std::vector<float> fifo_contents(MonitorShared& shared) {
    std::lock_guard lock(shared.fifo_mutex);
    return shared.fifo.to_vector();
}

std::vector<float> scope_contents(MonitorShared& shared) {
    std::lock_guard lock(shared.scope_mutex);
    return shared.scope.to_vector();
}

// A stereo ramp: frame k has left (k + 1) / 4096 and right the negative.
float ramp(size_t k, uint32_t c) {
    const float v = static_cast<float>(k + 1) / 4096.0f;
    return c == 0 ? v : -v;
}

AudioMonitor handle_over(std::shared_ptr<MonitorShared> shared) {
    auto [stop_tx, stop_rx] = util::make_channel<AudioMonitor::StopSignal>();
    auto [stopped_tx, stopped_rx] = util::make_channel<AudioMonitor::StopSignal>();
    return AudioMonitor("status", std::move(shared), std::move(stop_tx), std::move(stopped_rx));
}

struct InputLayoutCase {
    const char* name;
    uint32_t channels;
    std::vector<float> samples;  // two frames
    std::vector<float> fifo;     // left, right per frame
    std::vector<float> scope;
    Peaks peaks;
};

TEST(MonitorInput, TakesLeftAndRightFromEveryChannelLayout) {
    const InputLayoutCase cases[] = {
        {"mono is duplicated", 1, {0.5f, -0.25f}, {0.5f, 0.5f, -0.25f, -0.25f}, {0.5f, -0.25f}, {0.5f, 0.5f}},
        {"stereo", 2, {0.5f, 0.25f, -0.75f, 0.0f}, {0.5f, 0.25f, -0.75f, 0.0f}, {0.375f, -0.375f}, {0.75f, 0.25f}},
        {"channels past two ignored",
         4,
         {0.5f, 0.25f, 0.9f, -0.9f, 0.0f, -0.5f, 1.0f, 1.0f},
         {0.5f, 0.25f, 0.0f, -0.5f},
         {0.375f, -0.25f},
         {0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = std::make_shared<MonitorShared>(1.0f);
        MonitorInput input(shared, c.channels, true);
        input(c.samples);
        EXPECT_EQ(fifo_contents(*shared), c.fifo);
        EXPECT_EQ(scope_contents(*shared), c.scope);
        EXPECT_EQ(handle_over(shared).take_peaks(), c.peaks);
    }
}

TEST(MonitorInput, InputOnlyLeavesTheFifoEmptyButFeedsScopeAndPeaks) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, false);
    input(block(100, 2, ramp));
    EXPECT_TRUE(fifo_contents(*shared).empty());
    EXPECT_EQ(scope_contents(*shared).size(), 100u);
    EXPECT_EQ(handle_over(shared).take_peaks(), (Peaks{100.0f / 4096.0f, 100.0f / 4096.0f}));
}

TEST(MonitorInput, FifoKeepsTheNewest4096SamplesAndScopeTheNewest1024) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, true);
    // 3000 frames in uneven blocks: 6000 samples offered, the oldest 1904 dropped.
    size_t sent = 0;
    for (size_t size : {700u, 1u, 1299u, 1000u}) {
        input(block(size, 2, [&](size_t f, uint32_t c) { return ramp(sent + f, c); }));
        sent += size;
    }
    const auto fifo = fifo_contents(*shared);
    ASSERT_EQ(fifo.size(), monitor_fifo_cap);
    EXPECT_EQ(fifo.front(), ramp(952, 0));  // frame 3000 - 2048, still a left sample
    EXPECT_EQ(fifo[1], ramp(952, 1));
    EXPECT_EQ(fifo.back(), ramp(2999, 1));

    // Left and right cancel in the ramp; use a mono signal for the scope.
    auto mono_shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput mono(mono_shared, 1, false);
    mono(block(1500, 1, [](size_t f, uint32_t) { return static_cast<float>(f); }));
    const auto scope = scope_contents(*mono_shared);
    ASSERT_EQ(scope.size(), scope_length);
    EXPECT_EQ(scope.front(), 476.0f);
    EXPECT_EQ(scope.back(), 1499.0f);
}

TEST(MonitorInput, BusyLocksSkipTheBlockForThatQueueOnly) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, true);
    {
        std::lock_guard busy(shared->scope_mutex);
        input(block(10, 2, ramp));
    }
    EXPECT_TRUE(scope_contents(*shared).empty());
    EXPECT_EQ(fifo_contents(*shared).size(), 20u);
    {
        std::lock_guard busy(shared->fifo_mutex);
        input(block(10, 2, ramp));
    }
    EXPECT_EQ(scope_contents(*shared).size(), 10u);
    EXPECT_EQ(fifo_contents(*shared).size(), 20u);
    EXPECT_EQ(handle_over(shared).take_peaks().left, 10.0f / 4096.0f);
}

TEST(MonitorPeaks, KeepTheLargestUntilTakenThenStartFromZero) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, false);
    auto monitor = handle_over(shared);
    input(std::vector<float>{-0.5f, 0.25f});
    input(std::vector<float>{0.1f, -0.1f});  // smaller: the peaks stay
    EXPECT_EQ(monitor.take_peaks(), (Peaks{0.5f, 0.25f}));
    EXPECT_EQ(monitor.take_peaks(), (Peaks{0.0f, 0.0f}));
    input(std::vector<float>{0.1f, -0.2f});
    monitor.reset_peaks();
    EXPECT_EQ(monitor.take_peaks(), (Peaks{0.0f, 0.0f}));
}

TEST(MonitorPeaks, TakingWhileTheInputRunsLosesNoBlock) {
    // Every block peaks at 1.0 left and 0.5 right; blocks keep coming until the
    // taker has seen both, so a lost update shows as a hang or a race report.
    // Each side is exchanged on its own: a take may catch one side of a block.
    auto shared = std::make_shared<MonitorShared>(1.0f);
    auto monitor = handle_over(shared);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        MonitorInput input(shared, 2, true);
        const std::vector<float> samples{1.0f, 0.5f, -0.25f, 0.0f};
        while (!done.load()) input(samples);
    });
    bool seen_left = false;
    bool seen_right = false;
    while (!(seen_left && seen_right)) {
        const Peaks p = monitor.take_peaks();
        EXPECT_TRUE(p.left == 0.0f || p.left == 1.0f) << p.left;
        EXPECT_TRUE(p.right == 0.0f || p.right == 0.5f) << p.right;
        seen_left = seen_left || p.left == 1.0f;
        seen_right = seen_right || p.right == 0.5f;
        (void)monitor.copy_scope();
    }
    done = true;
    producer.join();
    monitor.take_peaks();
    EXPECT_EQ(monitor.take_peaks(), (Peaks{0.0f, 0.0f}));
}

TEST(MonitorOutput, SameRatePassesSamplesThroughScaledByGain) {
    auto shared = std::make_shared<MonitorShared>(0.5f);
    MonitorInput input(shared, 2, true);
    MonitorOutput output(shared, 2, 1.0);
    input(block(600, 2, ramp));
    std::vector<float> out(2 * 256, 9.0f);
    output(out);
    // The first frame is the silent frame the interpolation starts from.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    for (size_t j = 1; j < 256; ++j) {
        ASSERT_EQ(out[2 * j], 0.5f * ramp(j - 1, 0)) << j;
        ASSERT_EQ(out[2 * j + 1], 0.5f * ramp(j - 1, 1)) << j;
    }
    EXPECT_EQ(fifo_contents(*shared).size(), 2 * (600 - 256));

    handle_over(shared).set_gain(2.0f);
    output(out);
    EXPECT_EQ(out[0], 2.0f * ramp(255, 0));
}

TEST(MonitorOutput, Converts48000To44100ByLinearInterpolation) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, true);
    const double step = 48000.0 / 44100.0;
    MonitorOutput output(shared, 2, step);
    size_t sent = 0;
    auto feed = [&](size_t frames) {
        input(block(frames, 2, [&](size_t f, uint32_t c) { return ramp(sent + f, c); }));
        sent += frames;
    };
    feed(600);
    size_t played = 0;
    std::vector<float> out(2 * 441);
    for (int round = 0; round < 10; ++round) {
        feed(480);
        output(out);
        ASSERT_TRUE(output.primed());
        for (size_t j = 0; j < 441; ++j) {
            // The ramp is linear through the silent start frame, so the output
            // is the ramp sampled every `step` input frames.
            const double expected = static_cast<double>(played + j) * step / 4096.0;
            ASSERT_NEAR(out[2 * j], expected, 1e-5) << played + j;
            ASSERT_NEAR(out[2 * j + 1], -expected, 1e-5) << played + j;
        }
        played += 441;
    }
    // 4410 output frames take about 4800 input frames: 48 per 44.
    const size_t consumed = sent - fifo_contents(*shared).size() / 2;
    EXPECT_NEAR(static_cast<double>(consumed), 4800.0, 1.0);
}

TEST(MonitorOutput, EightChannelsPlayOnTheFirstTwoOnly) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, true);
    MonitorOutput output(shared, 8, 1.0);
    input(block(600, 2, ramp));
    std::vector<float> out(8 * 64, 9.0f);
    output(out);
    for (size_t j = 1; j < 64; ++j) {
        EXPECT_EQ(out[8 * j], ramp(j - 1, 0));
        EXPECT_EQ(out[8 * j + 1], ramp(j - 1, 1));
        for (size_t c = 2; c < 8; ++c) ASSERT_EQ(out[8 * j + c], 0.0f) << j << ' ' << c;
    }
}

TEST(MonitorOutput, WaitsForPrefillUnderrunsAndPrimesAgain) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, true);
    MonitorOutput output(shared, 2, 1.0);
    std::vector<float> out(2 * 600);
    auto all_silent = [&](size_t from_frame) {
        for (size_t i = 2 * from_frame; i < out.size(); ++i)
            if (out[i] != 0.0f) return false;
        return true;
    };

    input(block(511, 2, ramp));  // 1022 samples: one short of the prefill
    output(out);
    EXPECT_FALSE(output.primed());
    EXPECT_TRUE(all_silent(0));
    EXPECT_EQ(fifo_contents(*shared).size(), 1022u);

    input(block(1, 2, [](size_t, uint32_t c) { return ramp(511, c); }));
    output(out);  // 512 frames queued, 600 asked: plays 511 of them, then underruns
    EXPECT_FALSE(output.primed());
    EXPECT_EQ(out[2 * 1], ramp(0, 0));
    EXPECT_EQ(out[2 * 511], ramp(510, 0));
    EXPECT_TRUE(all_silent(512));
    EXPECT_TRUE(fifo_contents(*shared).empty());

    input(block(300, 2, [](size_t f, uint32_t c) { return ramp(512 + f, c); }));
    output(out);  // 600 samples queued, not primed: silent
    EXPECT_TRUE(all_silent(0));
    EXPECT_EQ(fifo_contents(*shared).size(), 600u);

    input(block(212, 2, [](size_t f, uint32_t c) { return ramp(812 + f, c); }));
    output(out);  // primed again; continues where the underrun stopped
    EXPECT_EQ(out[0], ramp(511, 0));
    EXPECT_EQ(out[2], ramp(512, 0));
    EXPECT_EQ(out[2 * 511], ramp(1022, 0));
}

TEST(MonitorOutput, BusyFifoGivesSilenceAndConsumesNothing) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, true);
    MonitorOutput output(shared, 2, 1.0);
    input(block(600, 2, ramp));
    std::vector<float> out(2 * 64, 9.0f);
    {
        std::lock_guard busy(shared->fifo_mutex);
        output(out);
    }
    for (float s : out) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(fifo_contents(*shared).size(), 1200u);
}

// A peak on which other threads act right after the input callback has loaded
// it: the meter's reader taking it (exchange with zero), another block raising it.
class PeakWithInterleaving {
public:
    PeakWithInterleaving(float value, std::function<void(float&)> meanwhile)
        : value_(value), meanwhile_(std::move(meanwhile)) {}
    float load(std::memory_order) {
        const float seen = value_;
        if (auto act = std::exchange(meanwhile_, nullptr)) act(value_);
        return seen;
    }
    bool compare_exchange_weak(float& expected, float desired, std::memory_order) {
        if (value_ != expected) {
            expected = value_;
            return false;
        }
        value_ = desired;
        return true;
    }
    float value() const { return value_; }

private:
    float value_;
    std::function<void(float&)> meanwhile_;
};

// A block's peak goes in as one atomic step: whatever happens between the
// callback's load and its update, a larger peak written meanwhile is never
// overwritten by a smaller one, and a reset is never undone by a stale value.
TEST(MonitorInput, RaisingAPeakIsOneAtomicStep) {
    const auto take = [](float& v) { v = 0.0f; };
    const auto take_then_raise = [](float& v) { v = 0.8f; };  // taken, then another block's 0.8
    const struct {
        const char* name;
        float before;
        std::function<void(float&)> meanwhile;
        float block;
        float after;
    } cases[] = {
        {"nothing meanwhile, larger block", 0.3f, nullptr, 0.4f, 0.4f},
        {"nothing meanwhile, smaller block", 0.3f, nullptr, 0.1f, 0.3f},
        {"taken meanwhile", 0.2f, take, 0.5f, 0.5f},
        {"taken and raised higher meanwhile", 0.2f, take_then_raise, 0.5f, 0.8f},
        {"raised higher meanwhile", 0.2f, [](float& v) { v = 0.8f; }, 0.5f, 0.8f},
        {"raised less meanwhile", 0.2f, [](float& v) { v = 0.3f; }, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeakWithInterleaving peak(c.before, c.meanwhile);
        raise_peak(peak, c.block);
        EXPECT_EQ(peak.value(), c.after);
    }
}

TEST(MonitorCallbacks, NeverAllocate) {
    auto shared = std::make_shared<MonitorShared>(1.0f);
    MonitorInput input(shared, 2, true);
    MonitorInput mono(shared, 1, true);
    MonitorOutput output(shared, 8, 48000.0 / 44100.0);
    const auto stereo_in = block(4096, 2, ramp);  // larger than the fifo
    const auto mono_in = block(256, 1, ramp);
    std::vector<float> out(8 * 4096);
    size_t in_callbacks = 0;
    size_t in_vector = 0;
    {
        test_support::AllocationGuard guard;
        input(stereo_in);
        mono(mono_in);
        output(out);  // prime, play, underrun
        output(out);  // silent while waiting
        in_callbacks = guard.count();
        std::vector<float> allocates(16);  // the guard does see allocations
        asm volatile("" : : "r"(allocates.data()) : "memory");
        in_vector = guard.count() - in_callbacks;
    }
    EXPECT_EQ(in_callbacks, 0u);
    EXPECT_EQ(in_vector, 1u);
}

}  // namespace
}  // namespace audio
