/*
 * Turns a failed stream start into text: a fixed sentence for a vanished device, otherwise a
 * prefix plus the system's description.
 */
#include "audio/audio_system.hpp"

namespace audio {

std::string start_error_text(const StartError& error) {
    switch (error.kind) {
        case StartError::Kind::device_gone:
            return "the device associated with the stream is no longer available";
        case StartError::Kind::backend:
            break;
    }
    return "A backend-specific error has occurred: " + error.description;
}

}  // namespace audio
