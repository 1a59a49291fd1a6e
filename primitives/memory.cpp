#include "primitives/memory.h"

#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {
constexpr size_t kAlignment = 32;
}

Ipp8u* ippsMalloc_8u(int len) {
    if (len <= 0) return nullptr;
    // aligned_alloc wants a multiple of the alignment; rounding up also lets
    // vector loops read whole 32-byte blocks at the end of the buffer.
    size_t size = (static_cast<size_t>(len) + kAlignment - 1) & ~(kAlignment - 1);
#if defined(_WIN32)
    return static_cast<Ipp8u*>(_aligned_malloc(size, kAlignment));
#else
    return static_cast<Ipp8u*>(std::aligned_alloc(kAlignment, size));
#endif
}

void ippsFree(void* ptr) {
    if (!ptr) return;
#if defined(_WIN32)
    _aligned_free(ptr);
#else
    std::free(ptr);
#endif
}
