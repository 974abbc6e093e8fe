/*
 * Hands aligned allocation to the C library, whose plain free() takes the blocks back.
 */
#include <cstdlib>

#include "support/aligned_memory.hpp"

namespace test_support {

void* aligned_allocate(std::size_t alignment, std::size_t size) { return std::aligned_alloc(alignment, size); }
void aligned_free(void* p) { std::free(p); }

}  // namespace test_support
