#pragma once

namespace console {

// Thrown to end a mode early with its exit status (the line is printed first).
struct ModeEnd {
    int status;
};

}  // namespace console
