#pragma once
// Test-only: what the JACK server says about missed cycles. A probe is given
// the file that holds the server's output; an event the server lost is
// excused only when the count of xrun lines grew while the event was on its
// way. tests/e2e/lib.sh counts the same lines (e2e_xruns).
#include <fstream>
#include <string>

namespace e2e {

// Lines of the server's log that say it missed a cycle: "JackEngine::XRun:
// client = ... was not finished", "JackTimedDriver::Process XRun = ... usec"
// and the "Process error" of the graph that comes with them. 0 without a log.
inline long xrun_lines(const std::string& log_path) {
    if (log_path.empty()) return 0;
    std::ifstream in(log_path);
    long count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("XRun") != std::string::npos || line.find("Process error") != std::string::npos) ++count;
    return count;
}

}  // namespace e2e
