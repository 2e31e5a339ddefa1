// Persistence of an object's state: IPersist names its class, IPersistStream saves and loads it.
#pragma once

#include "com/stream.h"

inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IPersist : IUnknown {
  STDMETHOD(GetClassID)(CLSID* classId) = 0;
};

struct IPersistStream : IPersist {
  // S_OK when changed since the last save, else S_FALSE.
  STDMETHOD(IsDirty)() = 0;
  STDMETHOD(Load)(IStream* stream) = 0;
  STDMETHOD(Save)(IStream* stream, BOOL clearDirty) = 0;
  // An upper bound of the bytes Save writes.
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) = 0;
};
using LPPERSISTSTREAM = IPersistStream*;

// An object kept in a file of its own.
struct IPersistFile : IPersist {
  // Writes the object to `fileName` (null: the file it came from); `remember` makes that its file.
  STDMETHOD(Save)(LPCOLESTR fileName, BOOL remember) = 0;
};

VS_INTERFACE_IID(IPersist, IID_IPersist);
VS_INTERFACE_IID(IPersistStream, IID_IPersistStream);
VS_INTERFACE_IID(IPersistFile, IID_IPersistFile);
