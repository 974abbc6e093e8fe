#pragma once
// Counts heap allocations made by the current thread while a guard is alive.
// The test binary replaces the global operator new to make this possible.
#include <cstddef>

namespace audio_test {

class AllocationGuard {
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
    size_t count() const;
};

}  // namespace audio_test
