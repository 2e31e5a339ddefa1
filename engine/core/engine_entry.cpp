/*
 * Counts starts and stops so that only the start from 0 and the stop back to 0 reach the ASIO
 * layer. The window and the looked-up function pointer are kept here for the accessors and
 * EngineKeepAwake; a stop clears neither.
 */
#include "engine/core/engine_entry.h"

#include <atomic>

#include "engine/devices/asio_device.h"
#include "kernel/modules.h"

namespace {

LONG gInitCount = 0;
HWND gHostWindow = nullptr;
std::atomic<SetThreadExecutionStateProc> gExecutionState{nullptr};

// ES_CONTINUOUS with ES_SYSTEM_REQUIRED: the request holds until the same thread makes another
// continuous call.
constexpr DWORD kContinuousSystemRequired = 0x80000001u;

}  // namespace

HRESULT EngineInitialize(HWND host) {
  if (++gInitCount != 1) return S_OK;
  gHostWindow = host;
  AsioLayerInitialize();
  // Only looked up: the system library is already loaded, nothing new is loaded for it.
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  gExecutionState = kernel ? reinterpret_cast<SetThreadExecutionStateProc>(
                                     reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadExecutionState")))
                           : nullptr;
  return S_OK;
}

HRESULT EngineUninitialize() {
  if (gInitCount == 0) return S_OK;
  if (--gInitCount == 0) AsioLayerUninitialize();
  return S_OK;
}

LONG EngineInitCount() { return gInitCount; }
HWND GetEngineHostWindow() { return gHostWindow; }
SetThreadExecutionStateProc EngineExecutionStateProc() { return gExecutionState; }

void EngineKeepAwake() {
  if (SetThreadExecutionStateProc call = gExecutionState) call(kContinuousSystemRequired);
}
