// Persistence of a filter to a stream: a version header (the software version as 12 UTF-16
// characters, "%011d " with the sign first) followed by what the derived class writes.
#pragma once

#include "com/persist.h"

class VS_PLATFORM_API CPersistStream : public IPersistStream {
 public:
  CPersistStream(IUnknown* outer, HRESULT* result);
  virtual ~CPersistStream();

  // S_OK when changed since the last save that cleared the flag.
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(IStream* stream) override;
  // The dirty flag becomes the opposite of `clearDirty`.
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  // The header and SizeMax; E_POINTER.
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

  virtual HRESULT SetDirty(BOOL dirty) {
    mPS_fDirty = dirty;
    return S_OK;
  }
  // The derived class's part.
  virtual HRESULT WriteToStream(IStream*) { return S_OK; }
  virtual HRESULT ReadFromStream(IStream*) { return S_OK; }
  virtual int SizeMax() { return 0; }
  virtual DWORD GetSoftwareVersion() { return 0; }

 protected:
  DWORD mPS_dwFileVersion = 0;  // the version Load found
  BOOL mPS_fDirty = FALSE;
};

// The header's integer form: 12 UTF-16 characters.
VS_PLATFORM_API HRESULT WriteInt(IStream* stream, int value);
// Reads one; the result in *result (E_FAIL for a malformed number, the stream's failure).
VS_PLATFORM_API int ReadInt(IStream* stream, HRESULT& result);
