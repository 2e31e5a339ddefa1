// The five operations every stream interface begins with, and the factory that creates a class.
//
// Objects are reference counted (one count per object, changed only by interlocked operations);
// the factory hands an object out with count 1 and Release destroys it at 0. Operations never let
// an exception escape: every failure is a result code.
#pragma once

#include "kernel/errors.h"
#include "common/stream/stream_id.h"

class IStreamObject {
 public:
  // Return the new count (meaningless for process-wide objects).
  virtual LONG AddRef() = 0;
  virtual LONG Release() = 0;
  // 0 with a counted interface in *out when the id is answered; E_NOINTERFACE and *out untouched
  // otherwise.
  virtual HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) = 0;
  // The class id in its 64-bit form.
  virtual uint64_t GetClassId() = 0;
  // The deleting destructor: releases what the object holds, and frees it when bit 0 is set.
  virtual void Destroy(DWORD flags) = 0;

 protected:
  ~IStreamObject() = default;
};

#define VLS_DESTROY_FREE 0x1u

// Creates the class (idLo, idHi) with count 1 into *out: E_FAIL for an id that is not its own,
// E_OUTOFMEMORY when the object can't be had.
using StreamFactory = HRESULT (*)(DWORD idLo, DWORD idHi, void** out);
