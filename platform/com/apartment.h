// Per-thread COM initialisation. Apartments are not enforced: the model a thread chose is only
// remembered so that a second call with another model is refused, as the platform does.
#pragma once

#include "kernel/errors.h"
#include "kernel/types.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

// S_OK for the thread's first call, S_FALSE for a further call with the same model (it still needs
// its CoUninitialize), RPC_E_CHANGED_MODE for another model (it does not), E_INVALIDARG for a
// non-null reserved pointer or unknown flags.
VS_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// CoInitializeEx with COINIT_APARTMENTTHREADED.
VS_API HRESULT CoInitialize(LPVOID reserved);
// Balances one successful call on this thread; a call without one does nothing.
VS_API void CoUninitialize();

namespace vs::com {

// Whether this thread may create objects: it initialised COM, or some thread holds the
// multithreaded model, which the platform extends to every thread of the process.
bool ThreadMayUseCom();

}  // namespace vs::com
