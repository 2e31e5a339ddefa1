// Task memory: the allocator that COM calls use to hand memory from callee to caller
// (strings, arrays of page ids). Whoever receives such a block frees it with CoTaskMemFree.
#pragma once

#include "kernel/types.h"

// A block of at least `size` bytes (a zero-byte request still gives a distinct block), or null.
VS_API LPVOID CoTaskMemAlloc(SIZE_T size);
// Resizes a block (a null block allocates; size 0 frees and gives null); null on failure, the old
// block untouched.
VS_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
// Frees a block; null is ignored.
VS_API void CoTaskMemFree(LPVOID block);
