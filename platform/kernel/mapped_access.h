// Reading a mapped file that another program may cut short: touching a page past the file's new
// end raises SIGBUS. A guarded access ends with false instead, on the thread that made it; a
// SIGBUS anywhere else takes the action it had before.
#pragma once

#include "kernel/types.h"

namespace vs::kernel {

// Runs `body(context)`; false when it touched mapped bytes the file no longer holds. `body` is left
// by a jump then, so it must own nothing that needs releasing (no locks, no allocations): a scan
// of bytes into a caller's buffer.
VS_API bool GuardedMappedAccess(void (*body)(void* context), void* context);

// The same for a callable that owns nothing.
template <typename F>
bool GuardedMappedAccess(F&& body) {
  return GuardedMappedAccess([](void* context) { (*static_cast<F*>(context))(); }, &body);
}

}  // namespace vs::kernel
