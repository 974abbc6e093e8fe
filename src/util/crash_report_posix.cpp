#include "util/crash_report.hpp"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace util {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

const char* program_name = "";

void put(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Only calls that are safe in a signal handler, the stack walk aside (its
// library was loaded when the handler was set up).
void on_crash(int signal) {
    put(program_name);
    put(": crashed: ");
    put(strsignal(signal));
#if defined(__linux__)
    char name[17] = {};
    if (prctl(PR_GET_NAME, name) == 0) {
        put(" in thread \"");
        put(name);
        put("\"");
    }
#endif
    put("; stack:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // The handler is gone (SA_RESETHAND) and the signal not held back
    // (SA_NODEFER): this ends the process as the signal does.
    raise(signal);
}

}  // namespace

#endif

void report_crashes([[maybe_unused]] const char* program) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    program_name = program;
    void* warm[1];
    (void)backtrace(warm, 1);  // loads what the stack walk needs, here and not in the handler
    struct sigaction action {};
    action.sa_handler = on_crash;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
#endif
}

}  // namespace util
