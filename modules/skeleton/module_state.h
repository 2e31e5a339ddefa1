// The state every stream module keeps while it is loaded. Written only by the entry point and by
// VLSInitializeModule, on the thread that loads the modules; only read afterwards.
#pragma once

#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_manager_interface.h"
#include "kernel/modules.h"

struct StreamModuleState {
  HINSTANCE moduleHandle = nullptr;
  // Where texts and dialogs come from: an accepted language library, else the module itself.
  HINSTANCE resourceHandle = nullptr;
  IStreamManager* manager = nullptr;       // held without a reference
  IStreamFunctions* functions = nullptr;   // "V FUNC  ", held for the rest of the process
  DWORD hostKind = 0;
  DWORD hostFlags = 0;
  FARPROC setThreadExecutionState = nullptr;  // writer modules only; null when the system lacks it
};

// This module's state.
StreamModuleState& ModuleState();
