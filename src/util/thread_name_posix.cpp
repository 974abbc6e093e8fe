/*
 * Names the calling thread through pthreads; other systems ignore the name.
 */
#include "util/thread_name.hpp"

#include <pthread.h>

namespace util {

void name_this_thread(const std::string& name) {
#if defined(__APPLE__)
    pthread_setname_np(name.c_str());
#elif defined(__linux__)
    // Linux refuses names over 15 bytes, so longer ones are cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
    (void)name;
#endif
}

}  // namespace util
