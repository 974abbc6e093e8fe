#pragma once
// Aligned allocation as the platform has it (aligned_alloc/free on Linux and
// macOS, _aligned_malloc/_aligned_free on Windows).
#include <cstddef>

namespace test_support {

void* aligned_allocate(std::size_t alignment, std::size_t size);
void aligned_free(void* p);

}  // namespace test_support
