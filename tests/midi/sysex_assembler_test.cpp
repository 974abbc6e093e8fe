/*
 * Feeds raw MIDI input to a SysExAssembler in chunks and checks which complete messages come out.
 * A table pairs the chunks of each case with the messages expected, and assemble() runs every case
 * on an assembler of its own. A separate test abandons a half-received message with reset() and
 * checks that its tail is ignored.
 */
#include <gtest/gtest.h>

#include "midi/sysex_assembler.hpp"
#include "midi_test_support.hpp"

using midi::Bytes;
using midi::SysExAssembler;
using midi_test::bytes;

namespace {

// F0, `data_bytes` bytes of 0x11, F7.
Bytes long_message(size_t data_bytes) {
    Bytes m(data_bytes + 2, 0x11);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct AssemblyCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> expected;
};

// One assembler takes all chunks in order, so a message begun in one chunk can finish in a later
// one. Cases that complete messages in two chunks rely on feed() adding to the deque without
// clearing it.
std::vector<Bytes> assemble(const std::vector<Bytes>& chunks) {
    SysExAssembler assembler;
    std::deque<Bytes> complete;
    for (const auto& c : chunks) assembler.feed(c, complete);
    return {complete.begin(), complete.end()};
}

}  // namespace

TEST(SysExAssembler, CutsTheInputIntoMessages) {
    const Bytes dt1 = bytes({0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0x00, 0x00, 0x16, 0x02, 0x50, 0xF7});
    // 4095 data bytes plus F0 and F7 make 4097 bytes, the largest message expected to pass; with
    // 4096 data bytes it is dropped.
    const Bytes longest = long_message(4095);
    const std::vector<AssemblyCase> cases = {
        {"whole message in one chunk", {dt1}, {dt1}},
        {"chunks with clock bytes between and inside",
         {bytes({0xF0, 0x41, 0x10}), bytes({0xF8}), bytes({0x00, 0xF8, 0x00, 0x00, 0x0E, 0x12}), bytes({0xF8, 0xFE}),
          bytes({0x18, 0x00, 0x00, 0x16, 0x02, 0x50}), bytes({0xFF, 0xF7})},
         {dt1}},
        {"second F0 restarts the message", {bytes({0xF0, 0x41, 0x10, 0xF0, 0x42, 0xF7})}, {bytes({0xF0, 0x42, 0xF7})}},
        {"bytes after F7 up to the next F0 are ignored",
         {bytes({0xF0, 0x01, 0xF7, 0x02, 0x90, 0x40, 0xF7}), bytes({0x03, 0xF0, 0x04, 0xF7})},
         {bytes({0xF0, 0x01, 0xF7}), bytes({0xF0, 0x04, 0xF7})}},
        {"nothing before the first F0", {bytes({0x7F, 0x90, 0x40, 0x64, 0xF7})}, {}},
        {"longest message passes", {longest}, {longest}},
        {"longest message passes in pieces",
         {Bytes(longest.begin(), longest.begin() + 4000), Bytes(longest.begin() + 4000, longest.end())},
         {longest}},
        {"one byte more is dropped, the next message passes",
         {concat({long_message(4096), bytes({0xF0, 0x05, 0xF7})})},
         {bytes({0xF0, 0x05, 0xF7})}},
        {"a much longer message is dropped whole", {concat({long_message(5000), bytes({0x22, 0xF7})})}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(assemble(c.chunks), c.expected) << c.name;
}

TEST(SysExAssembler, ResetDropsTheMessageInProgress) {
    SysExAssembler assembler;
    std::deque<Bytes> complete;
    assembler.feed(bytes({0xF0, 0x41, 0x10}), complete);
    assembler.reset();  // the rest of that message was lost
    // Without the reset, 00 F7 would complete F0 41 10 00 F7 and give a second message.
    assembler.feed(bytes({0x00, 0xF7, 0xF0, 0x01, 0xF7}), complete);
    EXPECT_EQ(complete, (std::deque<Bytes>{bytes({0xF0, 0x01, 0xF7})}));
}
