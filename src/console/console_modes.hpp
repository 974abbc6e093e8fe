#pragma once
// The console modes: each runs on the calling thread, prints plain lines and
// returns the process exit status. The MIDI and audio systems are passed in, so
// the same modes run against the real ports or virtual ones.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/audio_system.hpp"
#include "midi/ports.hpp"

namespace console {

struct ConsoleEnv {
    std::shared_ptr<midi::MidiSystem> midi;
    std::shared_ptr<audio::AudioSystem> audio;
    std::ostream* out = nullptr;
    // How long one event may take to arrive.
    std::chrono::milliseconds event_limit{30000};
    // How long the backup lets the unit settle after each program select
    // (nothing: as long as the unit needs).
    std::optional<std::chrono::milliseconds> backup_settle;
    // Set when the user asks the mode to stop (Ctrl+C, SIGTERM): the backup
    // then stops after the program it is reading.
    const std::atomic<bool>* stop = nullptr;
    // The lock the backup takes beside the settings (nothing: none).
    std::optional<std::filesystem::path> backup_lock;
    // The library the backup keeps the temporary program in before its first
    // select (nothing: it is not kept).
    std::optional<std::filesystem::path> library_folder;
};

// With the system's MIDI and audio, printing on standard output.
ConsoleEnv system_env();

int selftest(ConsoleEnv& env);
// Reads the unit and writes its program to `file`, only when every program
// area arrived whole; whether the file can be written is checked first.
int dump(ConsoleEnv& env, const std::filesystem::path& file);
// Sends the file's program data sets (params::program_data) and reads back
// the areas they fill: 0 only when the unit holds them all.
int send(ConsoleEnv& env, const std::filesystem::path& file);
// Reads every user program (E01 … H64) into `folder` (created when missing),
// one .syx file each, a line per program and a summary, then selects the
// program that was selected before: 0 only when every program came whole.
// A folder that already holds a backup (.syx files, or the mark of one that
// stopped early) is not mixed with this one: it goes into a new dated folder
// inside, and the first line says so. Stopped early (asked to, or the unit
// no longer answering), it still selects the program selected before, prints
// the summary, leaves the summary in `backup_incomplete_file` in the folder
// and returns 1.
int backup(ConsoleEnv& env, const std::filesystem::path& folder);
inline constexpr const char* backup_incomplete_file = "INCOMPLETE.txt";
int listdev(ConsoleEnv& env);
int audiotest(ConsoleEnv& env);

// Output notation shared by the modes.
std::string quoted(const std::string& text);
std::string text_list(const std::vector<std::string>& items);
// Shortest form that reads back to the same float, always with a decimal point;
// exponent form below 0.0001 (but not 0) and from 1e16 on.
std::string float_text(float value);
std::string one_decimal(float seconds);

// Entry points used by main.
int run_selftest();
int run_dump(const std::filesystem::path& file);
int run_send(const std::filesystem::path& file);
int run_backup(const std::filesystem::path& folder);
int run_listdev();
int run_audiotest();

}  // namespace console
