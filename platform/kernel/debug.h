// Debug output: the lines components write for a developer watching the program.
#pragma once

#include <functional>
#include <string_view>

#include "kernel/types.h"

namespace vs::kernel {

using DebugOutputHook = std::function<void(std::string_view text)>;

// Installs a hook that receives every debug text as written, whether or not VS_DEBUG is set, and
// returns the previous one; an empty hook removes it. The hook may be called from any thread and
// may write debug output itself.
VS_PLATFORM_API DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

}  // namespace vs::kernel

// Writes `text` to stderr when the environment variable VS_DEBUG is set, and to the hook.
VS_API void OutputDebugStringA(LPCSTR text);
VS_API void OutputDebugString(LPCSTR text);
