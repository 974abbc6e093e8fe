#pragma once
// Counts heap allocations made by the current thread while a guard is alive.
// A test binary that links allocation_guard.cpp has the global operator new
// replaced to make this possible.
#include <cstddef>

namespace test_support {

class AllocationGuard {
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
    size_t count() const;
};

// Inside a guard: what runs while a pause is alive is not counted (the work
// of a port layer a callback hands a message to, say).
class AllocationPause {
public:
    AllocationPause();
    ~AllocationPause();
    AllocationPause(const AllocationPause&) = delete;
    AllocationPause& operator=(const AllocationPause&) = delete;

private:
    bool was_counting_;
};

}  // namespace test_support
