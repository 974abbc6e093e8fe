// Device matching, the failure texts and the status text of opening the
// monitor, through virtual devices and on the caller's thread.
#include <gtest/gtest.h>

#include <functional>

#include "audio/monitor.hpp"
#include "audio/virtual_audio.hpp"

namespace audio {
namespace {

// Together these two cover the plain and the special case: the speakers differ in rate and have
// four outputs, so opening both brings resampling and the channel note into the status text.
const AudioDevice jdxi{"JD-Xi", 48000.0, 2, 2};
const AudioDevice speakers{"Speakers", 44100.0, 0, 4};

TEST(FindJdxiInput, FirstDeviceWithInputWhoseNameContainsJdxiInAnyCase) {
    struct Case {
        const char* name;
        std::vector<AudioDevice> devices;
        std::optional<std::string> found;
    };
    // A match needs the hyphen and at least one input channel, but neither a particular case nor
    // the whole name. In the third row the output-only device comes first and must not end the
    // search.
    const Case cases[] = {
        {"exact", {speakers, jdxi}, "JD-Xi"},
        {"any case, inside a longer name", {{"Roland jd-XI Audio", 48000, 2, 0}}, "Roland jd-XI Audio"},
        {"output only is skipped", {{"JD-Xi out", 48000, 0, 2}, {"JD-Xi in", 44100, 1, 0}}, "JD-Xi in"},
        {"first of two", {{"JD-Xi A", 48000, 2, 0}, {"JD-Xi B", 48000, 2, 0}}, "JD-Xi A"},
        {"no hyphen is no match", {{"JDXi", 48000, 2, 2}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = find_jdxi_input(c.devices);
        // Only names are compared, so a device that was not found and an expected nullopt compare
        // equal.
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.found);
    }
}

// "Mono" fails on its one output and "No rate" on its rate of 0, although it has two outputs.
TEST(OutputNames, KeepDevicesWithTwoOutputsAndARateInOrder) {
    const std::vector<AudioDevice> devices{
        {"Interface", 96000, 8, 8}, {"Mono", 48000, 0, 1}, {"No rate", 0.0, 0, 2}, jdxi, speakers};
    EXPECT_EQ(output_names(devices), (std::vector<std::string>{"Interface", "JD-Xi", "Speakers"}));
}

// Adds the devices in the order given, which matters where the first match wins.
std::shared_ptr<VirtualAudio> system_with(std::initializer_list<AudioDevice> devices) {
    auto system = VirtualAudio::create();
    for (const auto& d : devices) system->add_device(d);
    return system;
}

TEST(OpenStreams, EveryFailureHasItsTextAndLeavesNothingOpen) {
    struct Case {
        const char* name;
        std::vector<AudioDevice> devices;
        // Left empty when the row needs no fault.
        std::function<void(VirtualAudioFaults&)> fault;
        // nullopt asks for input only, whereas an empty string is a name that no device has and so
        // is an error.
        std::optional<std::string> output;
        std::string error;
    };
    const AudioDevice mono_out{"Mono", 48000, 0, 1};
    // The text is empty because this kind has a fixed message; the text of a backend error is
    // appended to its message, as the "device busy" rows show.
    const StartError gone{StartError::Kind::device_gone, {}};
    const StartError busy{StartError::Kind::backend, "device busy"};
    // Hiding a device from the streams leaves it in the device list, so it is found first and then
    // fails to open. That is why those rows say "vanished" and not "not available".
    const Case cases[] = {
        {"no devices", {}, {}, std::nullopt, "No JD-Xi audio input. Is it connected over USB?"},
        {"JD-Xi without input", {{"JD-Xi", 48000, 0, 2}}, {}, std::nullopt,
         "No JD-Xi audio input. Is it connected over USB?"},
        {"input unknown to streams", {jdxi}, [&](auto& f) { f.hidden_from_streams = {"JD-Xi"}; }, std::nullopt,
         "JD-Xi input vanished"},
        {"input build", {jdxi}, [&](auto& f) { f.build_input_error = "no such format"; }, std::nullopt,
         "Could not open the JD-Xi input: no such format"},
        {"input start, device gone", {jdxi}, [&](auto& f) { f.input_start_error = gone; }, std::nullopt,
         "the device associated with the stream is no longer available"},
        {"input start, backend", {jdxi}, [&](auto& f) { f.input_start_error = busy; }, std::nullopt,
         "A backend-specific error has occurred: device busy"},
        {"unknown output", {jdxi, speakers}, {}, "Headphones", "That output is not available"},
        {"empty output name", {jdxi, speakers}, {}, "", "That output is not available"},
        {"one-channel output", {jdxi, mono_out}, {}, "Mono", "That output is not available"},
        {"output unknown to streams", {jdxi, speakers}, [&](auto& f) { f.hidden_from_streams = {"Speakers"}; },
         "Speakers", "That output vanished"},
        {"output build", {jdxi, speakers}, [&](auto& f) { f.build_output_error = "rate not supported"; }, "Speakers",
         "Could not open the output: rate not supported"},
        {"output start, device gone", {jdxi, speakers}, [&](auto& f) { f.output_start_error = gone; }, "Speakers",
         "the device associated with the stream is no longer available"},
        {"output start, backend", {jdxi, speakers}, [&](auto& f) { f.output_start_error = busy; }, "Speakers",
         "A backend-specific error has occurred: device busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = VirtualAudio::create();
        for (const auto& d : c.devices) system->add_device(d);
        VirtualAudioFaults faults;
        // Calling an empty std::function throws, so rows without a fault skip the call.
        if (c.fault) c.fault(faults);
        system->set_faults(faults);
        auto result = open_streams(*system, c.output, 1.0f);
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result), c.error);
        // Matters most in the rows where the output fails, since an input stream opened before it
        // has to be dropped as well.
        EXPECT_TRUE(system->streams().empty());
    }
}

TEST(OpenStreams, StatusAndStreamConfigurationsInEachShape) {
    struct Case {
        const char* name;
        AudioDevice input;
        std::optional<AudioDevice> output;
        std::string status;
        // What the input stream is opened with: at most two channels, so four become 2 and one
        // stays 1, and a whole-number rate, so 44100.9 becomes 44100.
        StreamConfig input_config;
    };
    // The rate after the arrow appears only when it differs from the input's, and the "outputs 1-2
    // of N" note only with more than two outputs.
    const Case cases[] = {
        {"input only", jdxi, std::nullopt, "JD-Xi in, 48000 Hz, 2 ch", {2, 48000}},
        {"mono input", {"JD-Xi", 48000, 1, 0}, std::nullopt, "JD-Xi in, 48000 Hz, 1 ch", {1, 48000}},
        {"four input channels", {"JD-Xi", 48000, 4, 0}, std::nullopt, "JD-Xi in, 48000 Hz, 2 ch", {2, 48000}},
        {"fractional rate truncated", {"JD-Xi", 44100.9, 2, 0}, std::nullopt, "JD-Xi in, 44100 Hz, 2 ch",
         {2, 44100}},
        {"same rate", jdxi, AudioDevice{"Speakers", 48000, 0, 2}, "JD-Xi in, 48000 Hz, 2 ch -> Speakers",
         {2, 48000}},
        {"other rate, four outputs", jdxi, speakers,
         "JD-Xi in, 48000 Hz, 2 ch -> 44100 Hz -> Speakers (outputs 1-2 of 4)", {2, 48000}},
        {"eight outputs", jdxi, AudioDevice{"Interface", 48000, 8, 8},
         "JD-Xi in, 48000 Hz, 2 ch -> Interface (outputs 1-2 of 8)", {2, 48000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = VirtualAudio::create();
        system->add_device(c.input);
        if (c.output) system->add_device(*c.output);
        auto result = open_streams(*system, c.output ? std::optional(c.output->name) : std::nullopt, 1.0f);
        // The streamed text is evaluated only when the assertion fails, that is, when the result
        // does hold a string; otherwise std::get would throw.
        ASSERT_TRUE(std::holds_alternative<MonitorStreams>(result)) << std::get<std::string>(result);
        auto& streams = std::get<MonitorStreams>(result);
        EXPECT_EQ(streams.status, c.status);
        EXPECT_EQ(streams.output != nullptr, c.output.has_value());

        const auto opened = system->streams();
        // Has to be an ASSERT, because the lines below index into the list. The input stream comes
        // first.
        ASSERT_EQ(opened.size(), c.output ? 2u : 1u);
        EXPECT_TRUE(opened[0].input);
        EXPECT_TRUE(opened[0].started);
        EXPECT_EQ(opened[0].device, c.input.name);
        EXPECT_EQ(opened[0].config.channels, c.input_config.channels);
        EXPECT_EQ(opened[0].config.sample_rate, c.input_config.sample_rate);
        if (c.output) {
            EXPECT_FALSE(opened[1].input);
            EXPECT_TRUE(opened[1].started);
            EXPECT_EQ(opened[1].device, c.output->name);
            // The output is opened with all of the device's channels, four for the speakers, even
            // though only the first two carry sound.
            EXPECT_EQ(opened[1].config.channels, c.output->output_channels);
            EXPECT_EQ(opened[1].config.sample_rate, static_cast<uint32_t>(c.output->sample_rate));
        }
    }
}

// The first "Out" has one channel and is passed over. The 96000 Hz in the status proves that the
// second was opened, as the names are the same.
TEST(OpenStreams, FirstOutputOfThatNameWithTwoChannelsIsUsed) {
    auto system = system_with({jdxi, {"Out", 48000, 0, 1}, {"Out", 96000, 0, 2}});
    auto result = open_streams(*system, "Out", 1.0f);
    ASSERT_TRUE(std::holds_alternative<MonitorStreams>(result));
    EXPECT_EQ(std::get<MonitorStreams>(result).status, "JD-Xi in, 48000 Hz, 2 ch -> 96000 Hz -> Out");
}

TEST(OpenStreams, SignalReachesTheOutputWithGainAndInputOnlyKeepsTheFifoEmpty) {
    auto system = system_with({jdxi, {"Interface", 48000, 0, 4}});
    // A ramp in steps of 1/64, negated on the right. These values and their halves are exact in a
    // float, so the samples can be compared with ASSERT_EQ.
    system->set_signal("JD-Xi", [](uint64_t frame, uint32_t channel) {
        return (channel == 0 ? 1.0f : -1.0f) * static_cast<float>(frame % 64) / 64.0f;
    });
    auto result = open_streams(*system, "Interface", 0.5f);
    ASSERT_TRUE(std::holds_alternative<MonitorStreams>(result));
    auto& streams = std::get<MonitorStreams>(result);
    system->pump_input("JD-Xi", 1024);
    const auto out = system->pump_output("Interface", 128);
    ASSERT_EQ(out.size(), 4u * 128);
    // Starts at 1 because output frame j plays input frame j - 1. For example, frame 64 expects
    // 0.5 * 63/64, and frame 65 expects 0 as the ramp starts over.
    for (size_t j = 1; j < 128; ++j) {
        const float expected = 0.5f * static_cast<float>((j - 1) % 64) / 64.0f;
        ASSERT_EQ(out[4 * j], expected) << j;
        ASSERT_EQ(out[4 * j + 1], -expected) << j;
        ASSERT_EQ(out[4 * j + 2], 0.0f);
        ASSERT_EQ(out[4 * j + 3], 0.0f);
    }
    // The top of the ramp without the gain, which would have made it 63/128: peaks are measured on
    // the input, before the gain.
    EXPECT_EQ(streams.shared->peak_left.load(), 63.0f / 64.0f);

    auto input_only = system_with({jdxi});
    input_only->set_signal("JD-Xi", [](uint64_t, uint32_t) { return 0.25f; });
    auto solo = open_streams(*input_only, std::nullopt, 1.0f);
    ASSERT_TRUE(std::holds_alternative<MonitorStreams>(solo));
    auto& shared = *std::get<MonitorStreams>(solo).shared;
    input_only->pump_input("JD-Xi", 256);
    EXPECT_EQ(shared.peak_right.load(), 0.25f);
    // One scope entry per frame, not per sample: 256 frames of two channels give 256 entries.
    EXPECT_EQ(shared.scope.size(), 256u);
    // With no output nothing would ever drain the queue, so input must not be put into it.
    EXPECT_TRUE(shared.fifo.empty());
}

}  // namespace
}  // namespace audio
