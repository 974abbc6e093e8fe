// The "jdxi-audio" thread and the output listing: results through their
// queues, stopping by dropping the handle, stream errors on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "audio/monitor.hpp"
#include "audio/virtual_audio.hpp"

namespace audio {
namespace {

using namespace std::chrono_literals;

// Bounds each wait on another thread. A wait returns as soon as its result is there, so the five
// seconds are spent only when a test is failing.
constexpr auto result_limit = 5s;

// The fields after the name are rate, input channels and output channels, so "Speakers" can only
// play while "JD-Xi" does both. Left swings to 0.5 and right to 0.25, which makes swapped channels
// show up in a comparison.
std::shared_ptr<VirtualAudio> unit_and_speakers() {
    auto system = VirtualAudio::create();
    system->add_device({"Speakers", 48000, 0, 2});
    system->add_device({"JD-Xi", 48000, 2, 2});
    system->set_signal("JD-Xi", [](uint64_t frame, uint32_t channel) {
        return (channel == 0 ? 0.5f : 0.25f) * std::sin(static_cast<float>(frame) * 0.05f);
    });
    return system;
}

// Moves the handle out of the received result, so the caller's variable alone decides when the
// monitor stops. It throws where the tests would use ASSERT, because ASSERT macros need a function
// returning void; gtest reports the exception as a failure of the calling test.
AudioMonitor wait_for_monitor(util::Receiver<MonitorOpenResult>& opening) {
    auto result = opening.recv_for(result_limit);
    if (!result) throw std::runtime_error("no open result");
    if (auto* error = std::get_if<std::string>(&*result)) throw std::runtime_error(*error);
    return std::move(std::get<AudioMonitor>(*result));
}

// Calls pred about once a millisecond until it holds or the limit passes. A pred that takes data,
// such as take_peaks or take_played, sees a new portion on each call.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + result_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last look, for a condition that became true during the final sleep.
    return pred();
}

TEST(OpenMonitor, RunsOnItsThreadUntilTheHandleStops) {
    auto system = unit_and_speakers();
    // With the clock running the test needs no pump calls, but blocks then arrive on their own
    // schedule, so the checks on sound below poll instead of looking once.
    system->start_clock(256, 500us);
    auto opening = open_monitor(system, "Speakers", 0.8f);
    AudioMonitor monitor = wait_for_monitor(opening);
    EXPECT_EQ(monitor.status(), "JD-Xi in, 48000 Hz, 2 ch -> Speakers");
    // After its single result the queue must report that the sender is gone, which is different
    // from merely timing out.
    EXPECT_TRUE(opening.recv_for(result_limit).disconnected());

    EXPECT_TRUE(eventually([&] { return monitor.take_peaks().left > 0.0f; }));
    EXPECT_TRUE(eventually([&] { return monitor.copy_scope().size() == scope_length; }));
    EXPECT_TRUE(eventually([&] {
        for (float s : system->take_played("Speakers"))
            if (s != 0.0f) return true;
        return false;
    }));

    EXPECT_TRUE(monitor.stop(result_limit));
    // No polling here: once stop has returned true, the streams must already be gone.
    EXPECT_TRUE(system->streams().empty());
    system->stop_clock();
}

// At equal rates the output plays the input one frame late (the first output
// frame interpolates from silence) and times the gain: the one given to
// open_monitor, then the one set on the handle, from the next block on.
TEST(OpenMonitor, TheOutputIsTheInputTimesTheGain) {
    auto system = unit_and_speakers();
    const VirtualSignal input = [](uint64_t frame, uint32_t channel) {
        return (channel == 0 ? 0.5f : 0.25f) * std::sin(static_cast<float>(frame) * 0.05f);
    };
    // The same formula as in unit_and_speakers, set again from a local so that the expected
    // samples below can be computed by calling it.
    system->set_signal("JD-Xi", input);
    auto opening = open_monitor(system, "Speakers", 0.8f);
    AudioMonitor monitor = wait_for_monitor(opening);
    system->pump_input("JD-Xi", 1024);  // more than the prefill

    // Three blocks of 256 take 768 of the 1024 frames pumped in, so the output does not run short
    // of input during the test.
    constexpr size_t block = 256;
    const struct {
        std::optional<float> set;
        // The gain expected for the block, whether or not it was set just before. The third block
        // sets nothing and still expects 1.2, so a gain has to last beyond one block.
        float gain;
    } blocks[] = {{std::nullopt, 0.8f}, {1.2f, 1.2f}, {std::nullopt, 1.2f}};
    // Counts on across the blocks: the second block starts at frame 256 and expects input frame
    // 255, so a frame lost or repeated at a block boundary fails the comparison.
    uint64_t played_frames = 0;
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.gain);
        if (b.set) monitor.set_gain(*b.set);
        std::vector<float> expected;
        for (size_t f = 0; f < block; ++f, ++played_frames)
            for (uint32_t channel = 0; channel < 2; ++channel)
                expected.push_back(played_frames == 0 ? 0.0f : b.gain * input(played_frames - 1, channel));
        // Pointwise also requires equal lengths, here 256 frames of two interleaved samples. The
        // tolerance leaves room for float rounding.
        EXPECT_THAT(system->pump_output("Speakers", block), ::testing::Pointwise(::testing::FloatNear(1e-6f), expected));
    }
    EXPECT_TRUE(monitor.stop(result_limit));
    EXPECT_TRUE(system->streams().empty());
}

TEST(OpenMonitor, DroppingTheHandleDropsTheStreams) {
    auto system = unit_and_speakers();
    {
        auto opening = open_monitor(system, std::nullopt, 1.0f);
        // Declared after opening and therefore destroyed before it, so at the end of the scope it
        // is the handle that goes first. Nothing calls stop, hence the polling below.
        AudioMonitor monitor = wait_for_monitor(opening);
        EXPECT_EQ(monitor.status(), "JD-Xi in, 48000 Hz, 2 ch");
        EXPECT_EQ(system->streams().size(), 1u);
    }
    EXPECT_TRUE(eventually([&] { return system->streams().empty(); }));
}

// The receiver is destroyed without being read, so the test never gets a handle it could stop; the
// streams have to go without one.
TEST(OpenMonitor, NobodyWaitingForTheResultStopsAtOnce) {
    auto system = unit_and_speakers();
    { auto opening = open_monitor(system, "Speakers", 1.0f); }
    EXPECT_TRUE(eventually([&] { return system->streams().empty(); }));
}

TEST(OpenMonitor, AFailureArrivesAsTextAndTheThreadEnds) {
    auto system = unit_and_speakers();
    auto opening = open_monitor(system, "Headphones", 1.0f);
    auto result = opening.recv_for(result_limit);
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<std::string>(*result));
    EXPECT_EQ(std::get<std::string>(*result), "That output is not available");
    // Waiting for the disconnect first means the thread has let go of its sender before the stream
    // list is checked.
    EXPECT_TRUE(opening.recv_for(result_limit).disconnected());
    EXPECT_TRUE(system->streams().empty());
}

TEST(OpenMonitor, RemovedDevicesReportOnStandardErrorAndTheOutputDrainsToSilence) {
    auto system = unit_and_speakers();
    auto opening = open_monitor(system, "Speakers", 1.0f);
    AudioMonitor monitor = wait_for_monitor(opening);
    system->pump_input("JD-Xi", 1024);
    system->pump_output("Speakers", 256);

    // Capturing has to begin before the removal and is read straight after it, so the message must
    // be written by the time remove_device returns. Reading ends the capture, which is why the
    // second removal starts another.
    testing::internal::CaptureStderr();
    system->remove_device("JD-Xi");  // the cable is pulled
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "input stream: device removed\n");

    system->pump_input("JD-Xi", 1024);  // nothing arrives any more
    size_t audible_blocks = 0;
    std::vector<float> last;
    // Of the 1024 frames pumped in, 256 were played, leaving 768, or three blocks. Eight rounds
    // therefore go well past the end of the queue, and the last block must be all zeros: 256
    // frames times two channels.
    for (int i = 0; i < 8; ++i) {
        last = system->pump_output("Speakers", 256);
        bool audible = false;
        for (float s : last) audible = audible || s != 0.0f;
        if (audible) ++audible_blocks;
    }
    EXPECT_EQ(audible_blocks, 3u);  // the 768 frames still queued, then silence
    EXPECT_EQ(last, std::vector<float>(512, 0.0f));
    // Losing the input does not change the status text; it still describes what was opened.
    EXPECT_EQ(monitor.status(), "JD-Xi in, 48000 Hz, 2 ch -> Speakers");

    testing::internal::CaptureStderr();
    system->remove_device("Speakers");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "output stream: device removed\n");
    EXPECT_TRUE(monitor.stop(result_limit));
}

// "Mono" is left out for its single output, while "JD-Xi" counts as an output because it has two.
// The names come in the order the devices were added, not sorted.
TEST(ListOutputs, DeliversTheNamesOnceFromItsThread) {
    auto system = unit_and_speakers();
    system->add_device({"Mono", 48000, 0, 1});
    auto listing = list_outputs(system);
    auto names = listing.recv_for(result_limit);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"Speakers", "JD-Xi"}));
    EXPECT_TRUE(listing.recv_for(result_limit).disconnected());
}

}  // namespace
}  // namespace audio
