// The base of every engine object: aggregation through the layer's CUnknown (non-delegating unknown,
// outer unknown, interlocked count starting at 0), and the engine's result helpers.
#pragma once

#include "com/aggregation.h"
#include "common/stream/stream_exception.h"
#include "kernel/errors.h"

class CUnknownBase : public CUnknown {
 public:
  explicit CUnknownBase(IUnknown* outer = nullptr) : CUnknown("VsEngine", outer) {}
};

// Stores `iface` in *out with a reference taken through it; E_POINTER for a null out.
inline HRESULT ReturnInterface(IUnknown* iface, void** out) { return GetInterface(iface, out); }

// 0x80070000 | the last error; E_FAIL when no error was recorded, so a failure never reads as success.
inline HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu)) : E_FAIL;
}
