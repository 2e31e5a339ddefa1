// The engine's start-up and shut-down pair and its module-wide state.
#pragma once

#include "kernel/errors.h"

// Counts calls; the first one stores the host window and looks up SetThreadExecutionState.
HRESULT EngineInitialize(HWND host);
// Counts back; the count never goes below 0, so an unmatched call can't swallow the next start.
HRESULT EngineUninitialize();
LONG EngineInitCount();
// The window stored by the first start (null before).
HWND GetEngineHostWindow();

using SetThreadExecutionStateProc = DWORD (*)(DWORD);
// Null when the system lacks the function or before the first start.
SetThreadExecutionStateProc EngineExecutionStateProc();
// Keeps the system awake while a device plays or records, when the system has the call.
void EngineKeepAwake();
