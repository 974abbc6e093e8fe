#pragma once
// A crash (a bad memory access, an illegal instruction, an abort) says where
// it happened before the process ends with the signal as before: one line
// naming the signal and the thread, then the stack as the C library can tell
// it, on standard error. Left out under the sanitizers, which report better.
namespace util {

// `program` (a literal: it is kept) begins the line.
void report_crashes(const char* program);

}  // namespace util
