/*
 * Wraps the Windows runtime's aligned allocator, which takes the size first and has its own free
 * function.
 */
#include <malloc.h>

#include "support/aligned_memory.hpp"

namespace test_support {

void* aligned_allocate(std::size_t alignment, std::size_t size) { return ::_aligned_malloc(size, alignment); }
void aligned_free(void* p) { ::_aligned_free(p); }

}  // namespace test_support
