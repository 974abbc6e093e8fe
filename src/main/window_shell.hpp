#pragma once

namespace entry {

// Opens the editor window and runs it until it is closed. Returns the process
// exit status: 0, or 1 after printing "Error: ..." when the shell fails.
int run_window();

}  // namespace entry
