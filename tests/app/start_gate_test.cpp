// The sound server waits behind the start gate until the window's first frame
// is on screen; the thread that made the gate never waits on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/start_gate.hpp"
#include "audio/virtual_audio.hpp"
#include "midi/virtual_ports.hpp"

using namespace std::chrono_literals;

TEST(StartGate, OtherThreadsWaitUntilItOpens) {
    auto gate = std::make_shared<app::StartGate>();
    auto vm = midi::VirtualMidi::create();
    auto midi = app::behind(gate, vm);
    auto audio = app::behind(gate, audio::VirtualAudio::create());
    std::atomic<bool> client_made{false}, listed{false};
    std::thread worker([&] { client_made = midi->create_client("Synthdesk") != nullptr; });
    std::thread lister([&] {
        audio->list_devices();
        listed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(client_made.load());
    EXPECT_FALSE(listed.load());
    EXPECT_TRUE(vm->client_names().empty());  // nothing reached the system yet
    gate->open();
    worker.join();
    lister.join();
    EXPECT_TRUE(client_made.load());
    EXPECT_TRUE(listed.load());
}

TEST(StartGate, ItsOwnThreadOpensItInsteadOfWaiting) {
    auto gate = std::make_shared<app::StartGate>();
    auto midi = app::behind(gate, midi::VirtualMidi::create());
    EXPECT_FALSE(gate->is_open());
    EXPECT_NE(midi->create_client("Synthdesk"), nullptr);
    EXPECT_TRUE(gate->is_open());
    // Open, nobody waits.
    std::thread other([&] { EXPECT_NE(midi->create_client("Synthdesk thru"), nullptr); });
    other.join();
}
