// The name of the user the process runs as.
#pragma once

#include "kernel/types.h"

// `size` holds the buffer's size in characters; it receives the name's length plus its terminating
// zero on success, or the size needed with ERROR_INSUFFICIENT_BUFFER.
VS_API BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
