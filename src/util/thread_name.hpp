#pragma once
#include <string>
#include <thread>

namespace util {

// Names the calling thread (shown by debuggers and ps); at most 15 characters on Linux.
void name_this_thread(const std::string& name);

}  // namespace util
