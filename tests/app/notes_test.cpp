// Notes played from the editor: the on-screen keyboard, a drum key and a key of
// the computer's keyboard. Each note-off goes to the channel its note-on used,
// and a part whose Channel byte is no MIDI channel plays nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/bottom_bar.hpp"
#include "midi/thru.hpp"
#include "ui_harness.hpp"

using ui_test::Bytes;
using ui_test::UiHarness;

namespace {

constexpr unsigned analog_part = 2;
constexpr unsigned drum_part = 3;

class PlayedNotes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        h.choose_part("AN");
        ASSERT_EQ(h.app().part, analog_part);
    }

    // The part's Channel byte as a file or a read may leave it.
    void set_channel_byte(unsigned part, uint8_t byte) {
        const auto& area = params::area_by_id(*h.app().session.params, "part" + std::to_string(part));
        h.app().session.handle(midi::Data{area.address.linear(), {byte}, 0, UINT64_MAX / 2});
        ASSERT_EQ((*h.app().session.image().get(area.id))[0], byte);
    }

    // Each way of playing: note C4 (a drum key: key 36) pressed and held, then released.
    struct Player {
        const char* name;
        unsigned part;
        uint8_t note;
        std::function<void(UiHarness&)> press, release;
        uint8_t velocity = 100;
    };
    static std::vector<Player> players() {
        auto keyboard_c4 = [](UiHarness& h) {
            auto r = *h.rect("keyboard");
            auto keys = app::keyboard_keys(r.x0, r.y0, r.x1 - r.x0, h.app().octave);
            return ImVec2((keys[0].x0 + keys[0].x1) / 2, keys[0].y1 - 10);  // C of octave 4
        };
        // The mouse held down on a point, and let go.
        auto press_at = [](UiHarness& h, ImVec2 c) {
            h.move_to(c.x, c.y);
            h.frame();
            h.press();
            h.frame();
        };
        auto let_go = [](UiHarness& h) {
            h.release();
            h.frame();
        };
        return {
            {"on-screen keyboard", analog_part, 60, [=](UiHarness& h) { press_at(h, keyboard_c4(h)); }, let_go},
            {"computer key", analog_part, 60,
             [](UiHarness& h) {
                 h.key('A', true);
                 h.frame();
             },
             [](UiHarness& h) {
                 h.key('A', false);
                 h.frame();
             }},
            // A drum key holds its note while pressed; pressed in its middle
            // the velocity is 40 + 87 / 2, rounded.
            {"drum key", drum_part, 36,
             [=](UiHarness& h) {
                 h.app().tab = app::Tab::Drums;
                 h.frames(2);
                 press_at(h, h.centre("drumkey:0"));
             },
             let_go, 84},
        };
    }

    // Plays one note, running `meanwhile` while it is held; what reached the unit.
    std::vector<Bytes> play(const Player& player, const std::function<void()>& meanwhile = [] {}) {
        h.clear_unit_log();
        player.press(h);
        meanwhile();
        player.release(h);
        EXPECT_TRUE(h.settle());
        return h.unit_received();
    }

    static std::vector<Bytes> on_and_off(uint8_t channel, const Player& player) {
        return {{uint8_t(0x90 | channel), player.note, player.velocity}, {uint8_t(0x80 | channel), player.note, 0}};
    }

    UiHarness h;
};

}  // namespace

TEST_F(PlayedNotes, AChannelByteOutsideZeroToFifteenPlaysNothing) {
    for (const auto& player : players()) {
        for (uint8_t byte : {0x10, 0x45, 0x7F}) {
            const uint8_t channel = h.unit_part_channel(player.part);
            set_channel_byte(player.part, byte);
            // 0x7F would have made a note-on 0xFF: System Reset.
            for (const Bytes& m : play(player))
                ADD_FAILURE() << player.name << ", channel byte " << int(byte) << ": sent " << ui_test::hex(m);
            set_channel_byte(player.part, channel);
        }
    }
}

TEST_F(PlayedNotes, ANoteEndsOnTheChannelItStartedOnWhenThePartsChannelChangesMeanwhile) {
    for (const auto& player : players()) {
        const uint8_t channel = h.unit_part_channel(player.part);
        const uint8_t other = uint8_t((channel + 5) % 16);
        // As a read or an undo would change it while the note sounds.
        EXPECT_EQ(play(player, [&] { set_channel_byte(player.part, other); }), on_and_off(channel, player))
            << player.name;
        // The next note takes the channel in force when it starts.
        EXPECT_EQ(play(player), on_and_off(other, player)) << player.name;
        set_channel_byte(player.part, channel);
    }
}
