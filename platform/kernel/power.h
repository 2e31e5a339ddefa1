// The system's awake state. Nothing on Linux is asked to stay awake: a request is recorded per
// thread and answered as the platform answers it. Has C linkage so callers can look it up by name.
#pragma once

#include "kernel/types.h"

using EXECUTION_STATE = DWORD;

#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_USER_PRESENT 0x00000004u
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u

// Returns the thread's previous state, or 0 with ERROR_INVALID_PARAMETER for unknown flags.
VS_API EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
