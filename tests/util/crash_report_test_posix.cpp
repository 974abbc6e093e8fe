// A crash names itself and its thread and shows the stack on standard error,
// then ends the process with its signal as before.
#include "util/crash_report.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(CrashReport, ACrashSaysWhereAndEndsWithItsSignal) {
    // Skipped there because the expected text would not be the one printed.
    if (sanitized) GTEST_SKIP() << "the sanitizers report crashes themselves";
    for (int signal : {SIGSEGV, SIGABRT}) {
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // From here on, what the child writes to standard error goes into the pipe.
            dup2(pipe_ends[1], STDERR_FILENO);
            util::report_crashes("crashtest");
            raise(signal);
            // Reached only if the signal didn't end the child; the normal exit then fails the
            // WIFSIGNALED check.
            _exit(0);
        }
        // The parent's copy of the write end must go, or read() would never see the end of the
        // pipe.
        close(pipe_ends[1]);
        std::string said;
        char buffer[4096];
        // Read to the end before waitpid(), since a child blocked on a full pipe would never exit.
        for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
        close(pipe_ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << said;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(said.rfind(std::string("crashtest: crashed: ") + strsignal(signal), 0), 0u) << said;
        EXPECT_NE(said.find("; stack:\n"), std::string::npos) << said;
        // "stack:\n" has 7 characters, so this asks for at least two more after it.
        EXPECT_GT(said.size(), said.find("stack:\n") + 8) << "no frames: " << said;
    }
}

}  // namespace
