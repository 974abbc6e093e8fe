/*
 * Replaces the global operator new and delete so that a thread's heap allocations can be counted.
 * The new operators go through two helpers, which raise a per-thread counter while a per-thread
 * flag is set; guards and pauses switch that flag.
 */
#include "support/allocation_guard.hpp"
#include "support/aligned_memory.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local size_t allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
    if (counting) ++allocations;
    const std::size_t a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at alignment
    // 64 become 163 / 64 * 64 = 128, and 0 bytes become 64.
    const std::size_t rounded = ((size ? size : 1) + a - 1) / a * a;
    if (void* p = test_support::aligned_allocate(a, rounded)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Aligned blocks need the matching release, since on Windows free() can't take them.
void operator delete(void* p, std::align_val_t) noexcept { test_support::aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { test_support::aligned_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { test_support::aligned_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { test_support::aligned_free(p); }

namespace test_support {

AllocationGuard::AllocationGuard() {
    allocations = 0;
    counting = true;
}

AllocationGuard::~AllocationGuard() { counting = false; }

size_t AllocationGuard::count() const { return allocations; }

// Restoring the earlier state, not plain true, keeps nested pauses quiet and starts no counting
// outside a guard.
AllocationPause::AllocationPause() : was_counting_(counting) { counting = false; }

AllocationPause::~AllocationPause() { counting = was_counting_; }

}  // namespace test_support
