// The functions object "V FUNC  ": the services a module reaches without importing anything from the
// stream manager. One object per process; AddRef and Release do nothing.
#pragma once

#include "common/stream/genre_manager.h"
#include "common/stream/host_info.h"
#include "common/stream/stream_object.h"

class IStreamProfile;

#define VLS_FUNCTIONS_VERSION 101  // modules read the host information only above 100
#define VLS_LANGUAGE_VERSION 100   // the version a language library must serve
#define VLS_LANGUAGE_RESOURCE 101  // id of the manager's own version-range resource (type 256)
#define VLS_LANGUAGE_RANGE_TYPE 256

class IStreamFunctions : public IStreamObject {
 public:
  virtual LONG GetVersion() = 0;
  // A reader of the file: the class given, or with a blank id the first reader that lists the
  // extension and opens the file.
  virtual HRESULT OpenReader(const char* path, DWORD idLo, DWORD idHi, void** out) = 0;
  // A writer of the class given, or with a blank id the first writer that lists the extension.
  virtual HRESULT OpenWriter(const char* path, DWORD idLo, DWORD idHi, void** out) = 0;
  // E_FAIL.
  virtual HRESULT Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) = 0;
  virtual GenreManager* GetGenreManager() = 0;
  // 0 with a new profile (count 1) in *out, its base key set when key is not null.
  virtual HRESULT CreateRegProfile(const char* key, IStreamProfile** out) = 0;
  // 0; no texts are provided.
  virtual HRESULT GetErrorText(DWORD, DWORD, DWORD) = 0;
  virtual WORD GetLanguageId() = 0;
  // 0 with the full path of the language library to use, or E_FAIL.
  virtual HRESULT GetLanguageModuleName(char* buffer, DWORD length) = 0;
  // E_FAIL for null; otherwise stores the block, as many bytes as its size field says (at most 788).
  virtual HRESULT SetHostInfo(const HostInfo* info) = 0;
  // E_FAIL for null, a size field of 0 or nothing stored; otherwise copies the smaller size.
  virtual HRESULT GetHostInfo(HostInfo* info) = 0;
  // E_NOTIMPL.
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;

 protected:
  ~IStreamFunctions() = default;
};
