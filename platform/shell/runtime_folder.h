// The user's runtime folder, home of the local sockets.
#pragma once

#include <string>

#include "kernel/types.h"

namespace vs::shell {

// $XDG_RUNTIME_DIR when it is a real folder of this user not open to others; otherwise the per-user
// 0700 temporary folder. Empty with the last error set when neither can be had.
VS_PLATFORM_API std::string UserRuntimeFolder();

}  // namespace vs::shell
