#include "audio/rtaudio_platform.hpp"

namespace audio {

// RtAudio's APIs here print nothing of their own.
void quiet_platform_audio() {}

}  // namespace audio
