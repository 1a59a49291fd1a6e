// Aligned allocation for buffers the vector code works on.
#pragma once

#include "primitives/types.h"

// Returns a 32-byte-aligned block of len bytes, or null (also for len <= 0).
Ipp8u* ippsMalloc_8u(int len);
// Releases a block from ippsMalloc_8u; null is ignored.
void ippsFree(void* ptr);
