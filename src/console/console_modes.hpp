#pragma once
// The console modes: each runs on the calling thread, prints plain lines on
// standard output and returns the process exit status.
#include <filesystem>
#include <optional>

namespace console {

int run_selftest();
int run_dump(const std::filesystem::path& file);
int run_send(const std::filesystem::path& file);
int run_listdev();
int run_audiotest();

}  // namespace console
