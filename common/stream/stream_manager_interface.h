// The class registry through which every stream class is registered and created. There is one
// manager per process; it is not reference counted.
#pragma once

#include "kernel/types.h"
#include "common/stream/class_info.h"

class IStreamProfile;

#define VLS_MANAGER_VERSION 212

class IStreamManager {
 public:
  // E_FAIL for a record whose size field is below sizeof(StreamClassInfo). A class id already
  // registered is updated in place (the entry keeps its texts and takes the new functions).
  virtual HRESULT RegisterClass(StreamClassInfo* info) = 0;
  // Classes can't be removed: always VLS_E_NOT_SUPPORTED.
  virtual HRESULT UnregisterClass(DWORD idLo, DWORD idHi) = 0;
  // The factory's result, or E_NOINTERFACE when no present class serves the id.
  virtual HRESULT CreateObject(DWORD idLo, DWORD idHi, void** out) = 0;
  virtual LONG GetClassCount() = 0;
  // The manager's copy of a record, valid until it shuts down; null when there is none.
  virtual const StreamClassInfo* FindClassInfo(DWORD idLo, DWORD idHi) = 0;
  virtual const StreamClassInfo* GetClassInfo(LONG index) = 0;
  virtual LONG GetVersion() = 0;
  // A value kept for the manager's users and never read by it.
  virtual void SetUserValue(DWORD value) = 0;
  virtual DWORD GetUserValue() = 0;
  virtual void SetName(const char* name) = 0;
  // With length 0 the length of the name; otherwise copies the name, always terminated within the
  // buffer and zero-filled after it, and returns the length of the text now in the buffer.
  virtual LONG GetName(char* buffer, LONG length) = 0;
  // E_FAIL without a profile; otherwise a counted reference in *out.
  virtual HRESULT GetProfile(IStreamProfile** out) = 0;
  virtual void Destroy(DWORD flags) = 0;
  // Does nothing; 0.
  virtual HRESULT Reserved(DWORD, DWORD, DWORD, DWORD, DWORD) = 0;

 protected:
  ~IStreamManager() = default;
};
