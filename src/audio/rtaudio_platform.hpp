#pragma once
// What the system's audio layer does differently per platform.

namespace audio {

// Keeps the platform's audio libraries from printing on standard error (on
// Linux, ALSA's configuration complaints when no card exists). Once is enough;
// later calls do nothing.
void quiet_platform_audio();

}  // namespace audio
