#include <dlfcn.h>

#include <mutex>

#include "audio/rtaudio_platform.hpp"

namespace audio {
namespace {
extern "C" void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

// ALSA's handler is set through the already loaded library, so no ALSA headers
// are needed here.
void quiet_platform_audio() {
    static std::once_flag once;
    std::call_once(once, [] {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
            reinterpret_cast<SetHandler>(symbol)(&silent_alsa_error);
    });
}

}  // namespace audio
