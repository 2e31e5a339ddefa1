// Sees every MessageBeep with its type before it sounds, so that a test can tell a refused entry
// from an accepted one.
#pragma once

#include <functional>

#include "kernel/types.h"
#include "user/ui_forwarders.h"

namespace vs::user {

// An empty function removes the hook. Returns the previous one.
using MessageBeepHook = std::function<void(UINT type)>;
VS_PLATFORM_API MessageBeepHook SetMessageBeepHook(MessageBeepHook hook);

}  // namespace vs::user
